#pragma once
// A print request's body parsed, with the memory its parsed form takes booked among the
// designs being parsed, both held only while the print still reads the design. A design's
// parsed form can be twenty times its text (a body of empty objects), so what the parser
// allocates is booked as it goes, not guessed from the body's size.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/memory_budget.hpp"

namespace labeld::renderer {

class ParsedDesign {
 public:
  // Parses `body`, waiting for room among the designs being parsed (memory_limits.hpp).
  // Nothing when the body is not JSON. Throws std::length_error, naming the limit, when its
  // parsed form would take more than twice its text, or than all designs being parsed may
  // where that is more; the parse stops there.
  static std::optional<ParsedDesign> parse(std::string_view body);

  const JsonValue& data() const { return *document_; }

  // Gives back the parsed form and its booking, once the print no longer reads it.
  void let_go();

 private:
  explicit ParsedDesign(std::int64_t text_bytes);

  // The copy of the text the parser reads, then each step of what it allocates.
  std::unique_ptr<MemoryBudget::Claim> reading_;
  std::vector<std::unique_ptr<MemoryBudget::Claim>> growing_;
  std::optional<JsonDocument> document_;
};

}  // namespace labeld::renderer
