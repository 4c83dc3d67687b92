#include "renderer/parsed_design.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/text_form.hpp"
#include "renderer/machine_memory.hpp"

namespace labeld::renderer {
namespace {

// The parser takes many small pieces; the budget is asked for room this much at a time.
constexpr std::int64_t BOOKING_STEP_BYTES = std::int64_t{1} << 20;

// A design of pictures parses to about its text again (each picture's base64 is copied once),
// one of many small elements to two or three times it; only a body of many tiny values takes
// more: a list of empty objects twenty times its text. A design may take twice its text, or
// the whole designs budget where that is more.
constexpr std::int64_t PARSED_BYTES_PER_TEXT_BYTE = 2;

MemoryBudget& designs_being_parsed() {
  static MemoryBudget* const budget = new MemoryBudget(machine_memory_limits().parsed_designs);
  return *budget;
}

}  // namespace

ParsedDesign::ParsedDesign(std::int64_t text_bytes)
    : reading_(std::make_unique<MemoryBudget::Claim>(designs_being_parsed(), text_bytes)) {}

std::optional<ParsedDesign> ParsedDesign::parse(std::string_view body) {
  const auto text_bytes = static_cast<std::int64_t>(body.size());
  const std::int64_t limit =
      std::max(PARSED_BYTES_PER_TEXT_BYTE * text_bytes + BOOKING_STEP_BYTES, machine_memory_limits().parsed_designs);
  ParsedDesign design(text_bytes);
  std::int64_t booked = 0;
  const auto book = [&](std::size_t taken_bytes) {
    const auto taken = static_cast<std::int64_t>(taken_bytes);
    if (taken > limit) {
      throw std::length_error(
          "the design takes more than " + text_form((limit + MEMORY_MIB - 1) / MEMORY_MIB) +
          " MiB of memory once parsed, twice the size of its text or all that designs being parsed may take");
    }
    const std::int64_t more = (taken - booked + BOOKING_STEP_BYTES - 1) / BOOKING_STEP_BYTES * BOOKING_STEP_BYTES;
    design.growing_.push_back(std::make_unique<MemoryBudget::Claim>(*design.reading_, more));
    booked += more;
    return static_cast<std::size_t>(booked);
  };
  std::optional<JsonDocument> document = parse_json(body, book);
  if (!document) return std::nullopt;
  design.document_ = std::move(document);
  return design;
}

void ParsedDesign::let_go() {
  document_.reset();
  growing_.clear();
  reading_.reset();
}

}  // namespace labeld::renderer
