/*
 * Checks the service's Motion JPEG stream. read_stream_start sends a request on a RawConnection,
 * splits off the HTTP head and feeds the body to take_chunks, which undoes the chunked framing.
 * Each chunk is one multipart part, whose JPEG jpeg_of_part cuts out. decode_jpeg and
 * largest_error compare the pictures with a flat colour such as flat_frame makes.
 */
#include "support/stream_check.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <optional>

#include "support/raw_connection.hpp"

namespace labeld::testing_support {
namespace {

constexpr std::string_view CRLF = "\r\n";

// Takes whole chunks off the front of `body`; false when the framing is broken.
bool take_chunks(std::string& body, std::vector<std::string>& chunks) {
  for (;;) {
    const auto line_end = body.find(CRLF);
    // A chunk-size line is short; a long run without one is not chunked framing.
    if (line_end == std::string::npos) return body.size() < 32;
    std::size_t size = 0;
    try {
      // Reads hex up to the first other character, e.g. "1a2b" is 6699; a size line without hex
      // digits throws and counts as broken framing.
      size = std::stoul(body.substr(0, line_end), nullptr, 16);
    } catch (const std::exception&) {
      return false;
    }
    // A whole chunk is the size line, CRLF, the data and CRLF, e.g. size "5" with "hello" needs 1
    // + 2 + 5 + 2 = 10 bytes; with fewer, it waits for more.
    if (body.size() < line_end + 2 + size + 2) return true;
    chunks.push_back(body.substr(line_end + 2, size));
    body.erase(0, line_end + 2 + size + 2);
    // The zero-size last chunk is kept too, and it ends the parse.
    if (size == 0) return true;
  }
}

}  // namespace

std::shared_ptr<const camera::CameraFrame> flat_frame(Colour colour) {
  auto frame = std::make_shared<camera::CameraFrame>();
  for (std::size_t i = 0; i < frame->bgr.size(); i += 3) {
    frame->bgr[i] = colour.blue;
    frame->bgr[i + 1] = colour.green;
    frame->bgr[i + 2] = colour.red;
  }
  return frame;
}

DecodedJpeg decode_jpeg(std::string_view jpeg) {
  DecodedJpeg decoded;
  tjhandle decoder = tjInitDecompress();
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  int colourspace = 0;
  if (tjDecompressHeader3(decoder, data, jpeg.size(), &decoded.width, &decoded.height, &decoded.subsampling,
                          &colourspace) == 0) {
    // Rows are packed at width × 3 bytes (pitch 0), e.g. 640 × 480 gives 921600 bytes.
    decoded.bgr.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 3);
    if (tjDecompress2(decoder, data, jpeg.size(), decoded.bgr.data(), decoded.width, 0, decoded.height, TJPF_BGR, 0) !=
        0) {
      // An empty bgr makes largest_error return 256, above any real difference, which is at most
      // 255.
      decoded.bgr.clear();
    }
  }
  tjDestroy(decoder);
  return decoded;
}

int largest_error(const DecodedJpeg& decoded, Colour colour) {
  if (decoded.bgr.empty()) {
    return 256;
  }
  int largest = 0;
  for (std::size_t i = 0; i < decoded.bgr.size(); i += 3) {
    largest = std::max({largest, std::abs(decoded.bgr[i] - colour.blue), std::abs(decoded.bgr[i + 1] - colour.green),
                        std::abs(decoded.bgr[i + 2] - colour.red)});
  }
  return largest;
}

std::string_view jpeg_of_part(std::string_view part) {
  if (!part.starts_with(STREAM_PART_HEAD) || !part.ends_with("\r\n")) {
    ADD_FAILURE() << "part not framed as expected: " << part.substr(0, 60);
    return {};
  }
  // Drops the head and the trailing CRLF, e.g. the head, 1000 bytes and CRLF give those 1000
  // bytes.
  return part.substr(STREAM_PART_HEAD.size(), part.size() - STREAM_PART_HEAD.size() - 2);
}

StreamStart read_stream_start(std::string_view request, std::size_t parts, std::chrono::milliseconds timeout,
                              int port) {
  StreamStart start;
  std::optional<RawConnection> opened;
  try {
    // A failed connect returns status 0, no head and no pictures.
    opened.emplace(port);
  } catch (const std::exception&) {
    return start;
  }
  RawConnection& connection = *opened;
  if (!connection.send(request)) return start;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string received;
  std::string body;
  std::vector<std::string> chunks;
  bool head_done = false;
  while (chunks.size() < parts) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const std::optional<std::string> bytes = connection.receive(left);
    if (!bytes) break;
    if (!head_done) {
      received += *bytes;
      const auto head_end = received.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      start.head = received.substr(0, head_end + 4);
      // The code sits at offsets 9 to 11 of a status line such as "HTTP/1.1 200 OK".
      if (start.head.size() >= 12) start.status = std::stoi(start.head.substr(9, 3));
      body = received.substr(head_end + 4);
      head_done = true;
    } else {
      body += *bytes;
    }
    if (!take_chunks(body, chunks)) break;
  }
  // One read can complete several chunks, so any beyond `parts` are dropped.
  if (chunks.size() > parts) chunks.resize(parts);
  for (const std::string& chunk : chunks) start.jpegs.emplace_back(jpeg_of_part(chunk));
  return start;
}

}  // namespace labeld::testing_support
