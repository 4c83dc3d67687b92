/*
 * Turns a print request into a design for the WYSIWYG printer. The content type must be JSON and
 * the body must parse, and either failure throws the same fixed Bad Request text. The reading is
 * handed to renderer::print_label_wysiwyg as a lambda, so its failure reaches the caller through
 * the reply like any other print failure.
 */
#include "service/print_route.hpp"

#include <optional>
#include <stdexcept>

#include "http/message.hpp"
#include "renderer/parsed_design.hpp"

namespace labeld::service {
namespace {

// The text of the refusal a request that holds no JSON gets; the reply carries it as the
// print's failure, so it is fixed word for word.
const char* const NOT_JSON_DESCRIPTION =
    "400 Bad Request: The browser (or proxy) sent a request that this server could not understand.";

bool starts_ignoring_case(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && http::same_ignoring_case(text.substr(0, start.size()), start);
}

// The length check comes first, so text.size() - end.size() cannot wrap below zero.
bool ends_ignoring_case(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && http::same_ignoring_case(text.substr(text.size() - end.size()), end);
}

}  // namespace

bool is_json_media_type(std::string_view content_type) {
  // Parameters after the first ';' are cut off and blanks trimmed. For example, "
  // Application/Problem+JSON; charset=utf-8" becomes "Application/Problem+JSON", which passes both
  // case-blind tests.
  const std::string_view media_type = http::trim_blanks(content_type.substr(0, content_type.find(';')));
  return http::same_ignoring_case(media_type, "application/json") ||
         (starts_ignoring_case(media_type, "application/") && ends_ignoring_case(media_type, "+json"));
}

renderer::StatusReply print_label_request(std::string_view content_type, std::string_view body,
                                          const renderer::PrintSettings& settings) {
  const auto read_design = [&] {
    if (!is_json_media_type(content_type)) throw std::runtime_error(NOT_JSON_DESCRIPTION);
    std::optional<renderer::ParsedDesign> design = renderer::ParsedDesign::parse(body);
    if (!design) throw std::runtime_error(NOT_JSON_DESCRIPTION);
    return std::move(*design);
  };
  return renderer::print_label_wysiwyg(read_design, settings);
}

}  // namespace labeld::service
