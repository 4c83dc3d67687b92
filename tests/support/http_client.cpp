/*
 * Sends raw request bytes over a RawConnection, reads until the server closes or the timeout
 * passes, and splits what arrived into an HttpAnswer. parse_answer reads the status code from
 * fixed columns of the first line, keeps every header line that has a colon in arrival order
 * (duplicates included), and de-chunks the body only when Transfer-Encoding says chunked, in any
 * letter case. make_request and basic_auth build the bytes and header values to send.
 */
#include "support/http_client.hpp"

#include <algorithm>
#include <cctype>

#include "support/base64_encode.hpp"
#include "support/raw_connection.hpp"

namespace labeld::testing_support {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  // Lengths are compared first so std::equal never reads past the end of `b`; the unsigned char
  // casts keep tolower away from negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string dechunk(std::string_view body) {
  std::string out;
  while (!body.empty()) {
    const auto line_end = body.find("\r\n");
    if (line_end == std::string_view::npos) break;
    // The size is read as hex; stoul stops at the first non-hex character, and a line with no hex
    // digits at all throws.
    const std::size_t size = std::stoul(std::string(body.substr(0, line_end)), nullptr, 16);
    body.remove_prefix(line_end + 2);
    // A zero-size chunk ends the body and drops any trailers; a chunk cut short keeps the bytes
    // that did arrive. "3\r\nabc\r\n0\r\n\r\n" gives "abc", "5\r\nab" gives "ab".
    if (size == 0 || body.size() < size) {
      out.append(body.substr(0, std::min(size, body.size())));
      break;
    }
    out.append(body.substr(0, size));
    // Skips the data and its CRLF, clamped so a final chunk without CRLF leaves an empty view.
    body.remove_prefix(std::min(body.size(), size + 2));
  }
  return out;
}

}  // namespace

std::optional<std::string> HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first matching header wins, compared without regard to letter case.
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

HttpAnswer parse_answer(std::string raw) {
  HttpAnswer answer;
  answer.raw = std::move(raw);
  const auto head_end = answer.raw.find("\r\n\r\n");
  // Without a blank line, npos makes the head all of raw and the body stays empty.
  const std::string_view head = std::string_view(answer.raw).substr(0, head_end);
  const auto first_line_end = head.find("\r\n");
  answer.status_line = std::string(head.substr(0, first_line_end));
  // In "HTTP/1.1 200 OK" columns 9 to 11 hold "200"; shorter first lines leave status at 0, and
  // non-digits there make stoi throw.
  if (answer.status_line.size() >= 12) answer.status = std::stoi(answer.status_line.substr(9, 3));
  std::string_view rest =
      first_line_end == std::string_view::npos ? std::string_view{} : head.substr(first_line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      answer.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  if (head_end != std::string::npos) {
    const std::string_view body = std::string_view(answer.raw).substr(head_end + 4);
    const auto coding = answer.header("Transfer-Encoding");
    answer.body = coding && iequals(*coding, "chunked") ? dechunk(body) : std::string(body);
  }
  return answer;
}

namespace {

HttpAnswer exchange(std::string_view request, int port, const ConnectionOptions& options,
                    std::chrono::milliseconds timeout) {
  RawConnection connection(port, options);
  connection.send(request);  // the server may answer and close before reading everything
  return parse_answer(connection.receive_all(timeout));
}

}  // namespace

HttpAnswer send_raw(std::string_view request, int port, std::chrono::milliseconds timeout) {
  return exchange(request, port, {}, timeout);
}

HttpAnswer send_raw_from(std::string_view source, std::string_view request, std::chrono::milliseconds timeout) {
  return exchange(request, 5000, ConnectionOptions{.source = std::string(source)}, timeout);
}

std::string make_request(std::string_view method, std::string_view target,
                         const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
  std::string request;
  // Host always names localhost:5000, whatever port the request is later sent to.
  request.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: localhost:5000\r\n");
  for (const auto& [name, value] : headers) request.append(name).append(": ").append(value).append("\r\n");
  // A POST always gets Content-Length, 0 for no body; other methods get it only with a body, after
  // any headers passed in.
  if (!body.empty() || method == "POST")
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  request.append("\r\n").append(body);
  return request;
}

std::string basic_auth(std::string_view user, std::string_view password) {
  // User "a" with password "b" gives "Basic YTpi".
  return "Basic " + base64(std::string(user) + ":" + std::string(password));
}

}  // namespace labeld::testing_support
