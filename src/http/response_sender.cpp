#include "http/response_sender.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "core/errors.hpp"
#include "core/file_descriptor.hpp"
#include "http/error_page.hpp"
#include "http/http_date.hpp"
#include "http/request_handler.hpp"
#include "http/request_record.hpp"
#include "http/status.hpp"
#include "log/log.hpp"

namespace labeld::http {

namespace {

constexpr std::size_t FILE_CHUNK = 64 * 1024;

bool is_servers_own(std::string_view name) {
  static constexpr std::string_view OWN[] = {"date", "server", "connection", "content-length", "transfer-encoding"};
  return std::ranges::any_of(OWN, [&](std::string_view own) { return same_ignoring_case(name, own); });
}

void log_record(const Request& request, int status) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  log::styled_info(request_record(request.client_address, local,
                                  request_line_for_log(request.method, request.target, request.version), status));
}

bool client_takes_chunks(const Request& request) { return request.version != "HTTP/1.0"; }

// Hands a stream's chunks to the transport; the head goes out with the first of them.
class ChunkSink : public StreamSink {
 public:
  ChunkSink(Transport& transport, const Request& request, const Response& response)
      : transport_(transport), request_(request), response_(response), chunked_(client_takes_chunks(request)) {}

  bool send_chunk(std::string_view data) override {
    if (gone_) return false;
    // A chunk of size zero would end the body early, so an empty one is simply not sent.
    if (data.empty()) return true;
    // The chunk's own bytes go out as they are: a stream may send large chunks many times over
    // (a camera picture to every viewer), and copying each one behind its framing would cost
    // as much as the sending.
    std::string framing = take_head();
    if (chunked_) {
      char size[24];
      std::snprintf(size, sizeof size, "%zx\r\n", data.size());
      framing.append(size);
    }
    gone_ = (!framing.empty() && !transport_.write(framing)) || !transport_.write(data) ||
            (chunked_ && !transport_.write("\r\n"));
    return !gone_;
  }

  void finish() {
    if (gone_) return;
    std::string bytes = take_head();
    if (chunked_) bytes.append("0\r\n\r\n");
    if (!bytes.empty()) gone_ = !transport_.write(bytes);
  }

  bool head_sent() const { return head_sent_; }

 private:
  std::string take_head() {
    if (head_sent_) return "";
    head_sent_ = true;
    log_record(request_, response_.status);
    return response_head(response_, std::nullopt, chunked_, http_date_now());
  }

  Transport& transport_;
  const Request& request_;
  const Response& response_;
  bool chunked_;
  bool head_sent_ = false;
  bool gone_ = false;
};

void send_stream(Transport& transport, const Request& request, const Response& response) {
  ChunkSink sink(transport, request, response);
  try {
    response.stream(sink);
    sink.finish();
    return;
  } catch (const std::exception& failure) {
    log::error_with_failure("Error on request:", failure);
  } catch (...) {
    log::error_with_failure("Error on request:", std::runtime_error("a failure that is not a std::exception"));
  }
  // Once the head is out the client has a 200 in hand, so the body is left unfinished
  // for it to notice; before that, it can still be told properly.
  if (!sink.head_sent()) send_response(transport, request, error_page(500));
}

void send_file_body(Transport& transport, int fd, const FileBody& file) {
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(FILE_CHUNK, file.length)), '\0');
  std::uint64_t offset = file.offset;
  std::uint64_t left = file.length;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // A file cut short while it was sent leaves the body short; the client sees that
    // from Content-Length and the connection closes.
    if (got <= 0) return;
    if (!transport.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return;
    offset += static_cast<std::uint64_t>(got);
    left -= static_cast<std::uint64_t>(got);
  }
}

}  // namespace

std::string response_head(const Response& response, std::optional<std::uint64_t> content_length, bool chunked,
                          std::string_view date) {
  std::string head = status_line(response.status);
  head.append("\r\nDate: ").append(date);
  head.append("\r\nServer: ").append(SERVER_SOFTWARE);
  for (const auto& [name, value] : response.headers) {
    if (is_servers_own(name)) continue;
    head.append("\r\n").append(name).append(": ").append(value);
  }
  if (content_length) head.append("\r\nContent-Length: ").append(std::to_string(*content_length));
  if (chunked) head.append("\r\nTransfer-Encoding: chunked");
  head.append("\r\nConnection: close\r\n\r\n");
  return head;
}

void send_response(Transport& transport, const Request& request, const Response& response) {
  const bool head_only = request.method == "HEAD";
  const bool no_body = status_forbids_body(response.status);

  if (response.stream && !no_body) {
    if (head_only) {
      log_record(request, response.status);
      transport.write(response_head(response, std::nullopt, client_takes_chunks(request), http_date_now()));
      return;
    }
    send_stream(transport, request, response);
    return;
  }

  if (response.file && !no_body) {
    const FileBody& file = *response.file;
    FileDescriptor fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      const io_error failure("cannot open " + file.path + " for reading: " + std::strerror(errno));
      send_response(transport, request, failure_answer(request, failure));
      return;
    }
    log_record(request, response.status);
    if (!transport.write(response_head(response, file.length, false, http_date_now())) || head_only) return;
    send_file_body(transport, fd.get(), file);
    return;
  }

  std::string bytes =
      response_head(response, no_body ? std::nullopt : std::optional<std::uint64_t>(response.body.size()), false,
                    http_date_now());
  if (!head_only && !no_body) bytes.append(response.body);
  log_record(request, response.status);
  transport.write(bytes);
}

}  // namespace labeld::http
