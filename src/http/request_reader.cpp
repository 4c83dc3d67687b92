/*
 * Copies a request parsed by Boost.Beast into the server's own Request record and maps Beast's
 * parse errors to HTTP statuses.
 */
#include "http/request_reader.hpp"

#include "http/url.hpp"

namespace labeld::http {

namespace bhttp = boost::beast::http;
using boost::system::error_code;

bool is_parse_error(const error_code& ec) {
  // Any Beast HTTP error counts except end_of_stream and partial_message, where the stream ended
  // rather than carried a malformed request.
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

int status_for_parse_error(const error_code& ec) {
  if (ec == bhttp::error::body_limit) return 413;
  if (ec == bhttp::error::header_limit) return 431;
  return 400;
}

Request request_from(const RequestParser& parser, std::string client_address) {
  const auto& message = parser.get();
  Request request;
  request.client_address = std::move(client_address);
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  // With no "?" find gives npos, and substr keeps the whole target before it is decoded.
  request.path = percent_decode(std::string_view(request.target).substr(0, request.target.find('?')));
  // Only version 10 is told apart; every other version is written "HTTP/1.1".
  request.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return request;
}

}  // namespace labeld::http
