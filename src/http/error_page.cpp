/*
 * Builds the server's HTML error answers: the status code and its name from status_name head the
 * page, and a fixed sentence chosen by code explains what went wrong.
 */
#include "http/error_page.hpp"

#include <string>
#include <string_view>

#include "http/status.hpp"

namespace labeld::http {

namespace {

// Picks the explanation for a status; a code without a case of its own, such as 403 or 503, gets
// the generic sentence from the default branch.
std::string_view description(int status) {
  switch (status) {
    case 400:
      return "The server could not make sense of the request it received.";
    case 404:
      return "The requested URL was not found on the server. If you entered the URL manually please "
             "check your spelling and try again.";
    case 405:
      return "The method is not allowed for the requested URL.";
    case 413:
      return "The request body is larger than this server accepts.";
    case 431:
      return "The request header is larger than this server accepts.";
    case 500:
      return "The server encountered an internal error and was unable to complete your request. Either "
             "the server is overloaded or there is an error in the application.";
    default:
      return "The server could not answer this request.";
  }
}

}  // namespace

Response error_page(int status) {
  const std::string code = std::to_string(status);
  const std::string_view name = status_name(status);
  // The page runs code, name, then description; for 404 the title reads "404 " followed by
  // status_name(404).
  std::string body = "<!doctype html>\n<html lang=en>\n";
  body.append("<title>").append(code).append(" ").append(name).append("</title>\n");
  body.append("<h1>").append(name).append("</h1>\n");
  body.append("<p>").append(description(status)).append("</p>\n");
  Response page;
  page.status = status;
  page.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  page.body = std::move(body);
  return page;
}

}  // namespace labeld::http
