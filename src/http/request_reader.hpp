#pragma once
// Turning what the parser read from a connection into a Request, and the answer to bytes
// that are no HTTP request. Shared by the connection thread and the fuzz target that feeds
// the parser from memory.

#include <string>

#include <boost/beast/http.hpp>

#include "http/message.hpp"

namespace labeld::http {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Method, target, decoded path, version and headers of what `parser` read; not the body.
Request request_from(const RequestParser& parser, std::string client_address);

// Whether a read failure means the client sent something that is no HTTP request (answered
// with an error page) rather than going away or stalling (answered with nothing).
bool is_parse_error(const boost::system::error_code& ec);

// 413 for a body over the limit, 431 for headers over it, 400 for everything else.
int status_for_parse_error(const boost::system::error_code& ec);

}  // namespace labeld::http
