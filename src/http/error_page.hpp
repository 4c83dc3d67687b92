#pragma once
// The server's own HTML answers: unknown paths, wrong methods, failures, bad requests.

#include "http/message.hpp"

namespace labeld::http {

// A five-line HTML page naming the status and saying what went wrong, as
// "text/html; charset=utf-8". Codes without a description of their own get a generic one.
Response error_page(int status);

}  // namespace labeld::http
