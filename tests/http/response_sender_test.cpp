/*
 * Tests send_response by handing it a FakeTransport that records every write and a LogCapture that
 * records every log entry, then comparing the bytes on the wire with the Date value masked out.
 * The cases cover fixed bodies, streams fed through a StreamSink, and file ranges given as
 * FileBody. They check which headers the sender sets itself, how HEAD and HTTP/1.0 differ, how a
 * failure is handled before and after the first byte is out, and what happens when the client has
 * gone. Every test builds its Request with request(), which fixes the target "/x?q=1", the path
 * "/x" and the client 10.0.0.7.
 */
#include "http/response_sender.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

#include "http/error_page.hpp"
#include "support/log_capture.hpp"

namespace labeld::http {
namespace {

// Keeps what was written, and where each write's bytes were; once what was sent ends with
// `gone_after` the client is taken to have gone.
class FakeTransport : public Transport {
 public:
  // The check comes before the append, so the write that completes `gone_after` still succeeds and
  // returns true. Only the writes after it return false. With "2\r\nab\r\n" the chunk "ab" goes
  // out whole and the next chunk is refused.
  bool write(std::string_view bytes) override {
    if (!gone_after.empty() && sent.ends_with(gone_after)) return false;
    sent.append(bytes);
    // Each write's start address is kept, so a test can tell whether the transport got the
    // caller's own buffer or a copy of it.
    written_from.push_back(bytes.data());
    return true;
  }
  std::string sent;
  std::vector<const char*> written_from;
  std::string gone_after;
};

Request request(std::string method, std::string version = "HTTP/1.1") {
  Request r;
  r.method = std::move(method);
  r.target = "/x?q=1";
  r.path = "/x";
  r.version = std::move(version);
  r.client_address = "10.0.0.7";
  return r;
}

// The Date line changes by the second; the rest is compared byte for byte.
std::string without_date(const std::string& bytes) {
  // Only a Date header in the fixed-width form "Www, DD Mon YYYY HH:MM:SS GMT" is masked. A Date
  // in any other form is left as it is, and the byte comparison then fails.
  return std::regex_replace(bytes,
                            std::regex("\r\nDate: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT"),
                            "\r\nDate: *");
}

std::vector<std::string> messages(const testing_support::LogCapture& capture) {
  std::vector<std::string> out;
  for (const auto& record : capture.records()) out.push_back(record.message);
  return out;
}

// The handler's "content-length: 99" and "Connection: keep-alive" must not appear. For 304 no
// Content-Length is sent at all, and "hello" is dropped.
TEST(ResponseSenderTest, FixedAnswersAnnounceTheirLengthAndHeadLeavesTheBodyOut) {
  struct Case {
    const char* method;
    int status;
    const char* expected;
  };
  const Case cases[] = {
      {"GET", 200,
       "200 OK\r\nDate: *\r\nServer: labeld/1.0\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
       "Connection: close\r\n\r\nhello"},
      {"HEAD", 200,
       "200 OK\r\nDate: *\r\nServer: labeld/1.0\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
       "Connection: close\r\n\r\n"},
      // A 304 has no body to announce or send.
      {"GET", 304,
       "304 NOT MODIFIED\r\nDate: *\r\nServer: labeld/1.0\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    Response answer;
    answer.status = c.status;
    // The server's own headers win over a handler's.
    answer.headers = {{"Content-Type", "text/plain"}, {"content-length", "99"}, {"Connection", "keep-alive"}};
    answer.body = "hello";
    FakeTransport transport;
    testing_support::LogCapture capture;
    send_response(transport, request(c.method), answer);
    EXPECT_EQ(without_date(transport.sent), std::string("HTTP/1.1 ") + c.expected) << c.method << " " << c.status;
    // A response yields exactly one log entry, the request record. Its request line is plain for
    // 200 and cyan for 304.
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_NE(capture.records()[0].message.find(std::string("\"") + (c.status == 200 ? "" : "\x1b[36m") + c.method +
                                                " /x?q=1 HTTP/1.1"),
              std::string::npos);
  }
}

class StreamTest : public testing::Test {
 protected:
  // A stream that sends `chunks`, checking before the first that nothing has gone out yet.
  Response stream_of(std::vector<std::string> chunks, bool fail_at_end = false) {
    Response answer;
    answer.headers = {{"Content-Type", "multipart/x-mixed-replace; boundary=frame"}};
    // The lambda copies `chunks` and captures `this`, so runs_ counts calls and returns_ collects
    // each send_chunk result. The empty-records check shows the request record is written only
    // after the stream has run.
    answer.stream = [this, chunks, fail_at_end](StreamSink& sink) {
      ++runs_;
      EXPECT_EQ(transport_.sent, "");
      EXPECT_TRUE(capture_.records().empty());
      for (const std::string& chunk : chunks) returns_.push_back(sink.send_chunk(chunk));
      // Throwing after the chunks lets one helper test a failure both before any byte is out (no
      // chunks) and after some are.
      if (fail_at_end) throw std::runtime_error("camera fell off");
    };
    return answer;
  }

  static constexpr const char* STREAM_HEAD =
      "HTTP/1.1 200 OK\r\nDate: *\r\nServer: labeld/1.0\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n";

  FakeTransport transport_;
  testing_support::LogCapture capture_;
  int runs_ = 0;
  std::vector<bool> returns_;
};

TEST_F(StreamTest, ChunksFollowTheHeadThatGoesOutWithTheFirstOne) {
  // The empty chunk puts nothing on the wire, and send_chunk still returns true for it. The
  // 16-byte chunk is announced in hex as "10". The body ends with the zero-size chunk "0\r\n\r\n".
  send_response(transport_, request("GET"), stream_of({"ab", "", "0123456789abcdef"}));
  EXPECT_EQ(without_date(transport_.sent), std::string(STREAM_HEAD) +
                                               "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                               "2\r\nab\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n");
  EXPECT_EQ(returns_, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(capture_.records().size(), 1u);
}

// A viewer of the camera is sent the same large part many times; each send hands the stream's
// own bytes to the transport instead of a copy.
TEST_F(StreamTest, AChunksBytesGoToTheTransportWithoutACopy) {
  const std::string part(128 * 1024, 'j');
  Response answer;
  answer.stream = [&part](StreamSink& sink) {
    sink.send_chunk(part);
    sink.send_chunk(part);
  };
  send_response(transport_, request("GET"), answer);
  // Both writes starting at part.data() show neither send copied the part. 0x20000 is 131072,
  // which is 128 * 1024.
  EXPECT_EQ(std::count(transport_.written_from.begin(), transport_.written_from.end(), part.data()), 2);
  EXPECT_TRUE(transport_.sent.ends_with("20000\r\n" + part + "\r\n20000\r\n" + part + "\r\n0\r\n\r\n"));
}

TEST_F(StreamTest, HeadGetsTheHeadersAndTheStreamNeverRuns) {
  send_response(transport_, request("HEAD"), stream_of({"ab"}));
  // HEAD gets the same head as GET, Transfer-Encoding included, but the stream function is never
  // called.
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(without_date(transport_.sent),
            std::string(STREAM_HEAD) + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
}

TEST_F(StreamTest, Http10ClientGetsTheBodyUnchunked) {
  send_response(transport_, request("GET", "HTTP/1.0"), stream_of({"ab", "cd"}));
  // An HTTP/1.0 client gets the chunks concatenated, with no Transfer-Encoding header and no chunk
  // framing.
  EXPECT_EQ(without_date(transport_.sent), std::string(STREAM_HEAD) + "Connection: close\r\n\r\nabcd");
}

TEST_F(StreamTest, FailureAfterTheStartIsLoggedAndTheBodyLeftUnfinished) {
  send_response(transport_, request("GET"), stream_of({"ab"}, true));
  // The body stops after the last chunk sent, without the closing "0\r\n\r\n". The second record
  // is the error, and its `failure` field carries the exception's text.
  EXPECT_TRUE(transport_.sent.ends_with("\r\n\r\n2\r\nab\r\n"));
  const auto records = capture_.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].level, log::Level::error);
  EXPECT_EQ(records[1].message, "Error on request:");
  EXPECT_NE(records[1].failure.find("camera fell off"), std::string::npos);
}

TEST_F(StreamTest, FailureBeforeAnythingWentOutStillGetsThe500Page) {
  send_response(transport_, request("GET"), stream_of({}, true));
  // Nothing had gone out yet, so a complete 500 response with the standard error page is sent
  // instead. In this case the error record comes before the request record.
  EXPECT_TRUE(transport_.sent.starts_with("HTTP/1.1 500 INTERNAL SERVER ERROR\r\n"));
  EXPECT_TRUE(transport_.sent.ends_with(error_page(500).body));
  ASSERT_EQ(capture_.records().size(), 2u);
  EXPECT_EQ(capture_.records()[0].message, "Error on request:");
}

TEST_F(StreamTest, ClientThatHasGoneEndsTheStreamQuietly) {
  transport_.gone_after = "2\r\nab\r\n";
  send_response(transport_, request("GET"), stream_of({"ab", "cd", "ef"}));
  // The first send completes `gone_after` and returns true. Every later send returns false, and
  // nothing is logged beyond the request record.
  EXPECT_EQ(returns_, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(transport_.sent.ends_with("2\r\nab\r\n"));
  EXPECT_EQ(capture_.records().size(), 1u);  // the request record only
}

class FileBodyTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = scratch_.path() / "sender_body.txt";
    std::ofstream(path_) << "0123456789";
  }
  testing_support::ScratchDir scratch_;
  std::filesystem::path path_;
};

TEST_F(FileBodyTest, SendsTheAskedPartOfTheFile) {
  Response answer;
  answer.status = 206;
  // Offset 3 and length 4 of "0123456789" give "3456", and Content-Length is the range's length,
  // not the file's.
  answer.file = FileBody{path_.string(), 3, 4};
  FakeTransport transport;
  testing_support::LogCapture capture;
  send_response(transport, request("GET"), answer);
  EXPECT_TRUE(transport.sent.ends_with("\r\nContent-Length: 4\r\nConnection: close\r\n\r\n3456"));

  FakeTransport head_transport;
  send_response(head_transport, request("HEAD"), answer);
  EXPECT_TRUE(head_transport.sent.ends_with("\r\nContent-Length: 4\r\nConnection: close\r\n\r\n"));
}

TEST_F(FileBodyTest, FileGoneBeforeSendingIsTheRequestsFailure) {
  Response answer;
  // A missing file turns into a 500 and an "Exception on" record, which names the request's path
  // "/x" rather than its target.
  answer.file = FileBody{(path_.parent_path() / "no_such_file").string(), 0, 10};
  FakeTransport transport;
  testing_support::LogCapture capture;
  send_response(transport, request("GET"), answer);
  EXPECT_TRUE(transport.sent.starts_with("HTTP/1.1 500 INTERNAL SERVER ERROR\r\n"));
  EXPECT_EQ(messages(capture)[0], "Exception on /x [GET]");
}

}  // namespace
}  // namespace labeld::http
