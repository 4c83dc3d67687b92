/*
 * Builds the record formatter, which prints the date, time and milliseconds, then the level in
 * capitals through a custom '*' flag, then the message and a newline. Also composes the indented
 * failure lines that follow a message carrying an exception.
 */
#include "log/log_format.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <string_view>
#include <typeinfo>

#include <spdlog/pattern_formatter.h>

#include "core/text_form.hpp"

namespace labeld::log {
namespace {

// spdlog's own level names are lower case; the log shows them in capitals.
class UpperCaseLevel final : public spdlog::custom_flag_formatter {
 public:
  // Called by the pattern formatter wherever '%*' appears in the pattern.
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }

  // spdlog copies a pattern formatter's custom flags through clone, so this must give a fresh
  // instance.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperCaseLevel>(); }

 private:
  static std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace:
        return "TRACE";
      case spdlog::level::debug:
        return "DEBUG";
      case spdlog::level::info:
        return "INFO";
      case spdlog::level::warn:
        return "WARNING";
      case spdlog::level::err:
        return "ERROR";
      case spdlog::level::critical:
        return "CRITICAL";
      default:
        // Covers levels outside the six names, such as spdlog::level::off.
        return "NOTSET";
    }
  }
};

// Demangles the dynamic type, so std::runtime_error shows as "std::runtime_error" instead of
// "St13runtime_error". If demangling fails, the raw name is kept.
std::string type_name(const std::exception& failure) {
  const char* mangled = typeid(failure).name();
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && readable != nullptr ? readable : mangled;
  // std::free does nothing when `readable` is null.
  std::free(readable);
  return name;
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_record_formatter() {
  // "\n" is the line ending appended after each formatted record.
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
  // %e gives three-digit milliseconds, so 09:03:07 and 45 ms print as "09:03:07,045".
  formatter->add_flag<UpperCaseLevel>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e - %* - %v");
  return formatter;
}

std::string describe_failure(const std::exception& failure) {
  // The text may quote what a client sent.
  return "    failure type: " + type_name(failure) + "\n    failure text: " + with_controls_escaped(failure.what());
}

}  // namespace labeld::log
