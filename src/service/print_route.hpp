#pragma once
// The print route's reading of a request: only a body declared and parsed as JSON is a
// design; anything else is refused with the Bad Request text before any rendering.

#include <string_view>

#include "renderer/print_request.hpp"
#include "renderer/status_reply.hpp"

namespace labeld::service {

// "application/json", or "application/...+json", with any parameters; the type is compared
// without regard to case.
bool is_json_media_type(std::string_view content_type);

// Prints the design in `body` (renderer::print_label_wysiwyg). A `content_type` that is not
// JSON (empty when the request had none), or a body that is no JSON, fails the print with
// "400 Bad Request: ...", which the reply then quotes after "Server internal error: ".
renderer::StatusReply print_label_request(std::string_view content_type, std::string_view body,
                                          const renderer::PrintSettings& settings = {});

}  // namespace labeld::service
