// libFuzzer target: the reader of a print request body and the writers that give its
// values back (history record, status replies, text forms in log lines). Whatever the
// reader accepts must come out as JSON that reads back to the same text, and the sorted
// ASCII form must be pure printable ASCII.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/text_form.hpp"
#include "core/utf8.hpp"
#include "service/print_route.hpp"

namespace {

void check_round_trip(const std::string& written) {
  const auto again = labeld::parse_json(written);
  if (!again) std::abort();
  if (labeld::write_json_indented(*again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // The media type check sees the same bytes as a Content-Type value.
  labeld::service::is_json_media_type(body.substr(0, 200));

  const auto document = labeld::parse_json(body);
  if (!document) return 0;
  const std::string text = labeld::text_form(*document);
  if (!labeld::is_valid_utf8(text)) std::abort();

  const std::string indented = labeld::write_json_indented(*document);
  if (!labeld::is_valid_utf8(indented)) std::abort();
  check_round_trip(indented);

  const std::string ascii = labeld::write_json_ascii_sorted(*document);
  for (const char c : ascii) {
    if (c < 0x20 || c > 0x7E) std::abort();
  }
  if (!labeld::parse_json(ascii)) std::abort();
  return 0;
}
