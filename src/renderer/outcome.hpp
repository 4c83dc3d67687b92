#pragma once
// A piece of work done beside others: its value, or the failure that stopped it, kept
// until the caller comes to use it. A caller that makes several pieces at the same time
// and then uses them in the order a one-by-one run would have made them meets their
// failures in that order too.

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace labeld::renderer {

template <typename T>
class Outcome {
 public:
  // Runs `make` and keeps what it returns, or what it throws.
  template <typename Make>
  void make(Make&& make) noexcept {
    try {
      value_.emplace(std::forward<Make>(make)());
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  // The value; rethrows the failure that stopped its making.
  T& get() {
    if (failure_) std::rethrow_exception(failure_);
    if (!value_) throw std::logic_error("a piece of work was used before it was made");
    return *value_;
  }

 private:
  std::optional<T> value_;
  std::exception_ptr failure_;
};

}  // namespace labeld::renderer
