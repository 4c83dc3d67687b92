/*
 * Checks file_answer, which answers a request for a file not with its bytes but with a slice of it
 * (path, offset, length), plus the status and headers chosen from the request's conditional and
 * Range headers. The fixture writes a 100-byte file with a known modification time and builds the
 * expected ETag itself, so the tests pin how the tag is made. The helpers the answer uses,
 * content_type_for, inline_disposition and the HTTP date parser and formatter, are checked on
 * their own at the end.
 */
#include "http/file_answer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "http/content_type.hpp"
#include "http/http_date.hpp"
#include "support/scratch_dir.hpp"

namespace labeld::http {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t MTIME = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
constexpr const char* LAST_MODIFIED = "Tue, 14 Nov 2023 22:13:20 GMT";

// A 100-byte "label.png" whose modification time is MTIME and a half.
class FileAnswerTest : public testing::Test {
 protected:
  // Both access and modification times are set to MTIME plus half a second; the half shows in the
  // ETag as 1700000000.5 while Last-Modified keeps whole seconds, so an If-Modified-Since equal to
  // LAST_MODIFIED still counts as not modified.
  void SetUp() override {
    path_ = (folder_ / "label.png").string();
    std::ofstream(path_, std::ios::binary) << std::string(100, 'x');
    const timespec times[2] = {{MTIME, 500'000'000}, {MTIME, 500'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
    // The expected tag is mtime-size-checksum, the checksum being Adler-32 of the path string,
    // seeded by adler32(0, Z_NULL, 0); the file's contents play no part, so the same file at
    // another path gets another tag.
    const uLong checksum =
        adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(path_.data()), static_cast<uInt>(path_.size()));
    etag_ = "\"1700000000.5-100-" + std::to_string(checksum) + "\"";
  }

  Response get(Headers headers, std::string method = "GET") {
    Request request;
    request.method = std::move(method);
    request.headers = std::move(headers);
    return file_answer(request, path_);
  }

  // folder_ is declared after scratch_ and is initialised from it, so these two must stay in this
  // order.
  testing_support::ScratchDir scratch_;
  fs::path folder_ = scratch_.path();
  std::string path_;
  std::string etag_;
};

TEST_F(FileAnswerTest, WholeFileCarriesItsTypeAndValidators) {
  const Response answer = get({});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.headers, (Headers{{"Content-Type", "image/png"},
                                     {"Content-Disposition", "inline; filename=label.png"},
                                     {"Last-Modified", LAST_MODIFIED},
                                     {"Cache-Control", "no-cache"},
                                     {"ETag", etag_},
                                     {"Accept-Ranges", "bytes"}}));
  // The file is not read into the answer: it names the whole file, offset 0 and length 100.
  ASSERT_TRUE(answer.file.has_value());
  EXPECT_EQ(answer.file->path, path_);
  EXPECT_EQ(answer.file->offset, 0u);
  EXPECT_EQ(answer.file->length, 100u);
}

TEST_F(FileAnswerTest, ConditionalAndRangeRequests) {
  struct Case {
    const char* name;
    Headers headers;
    int status;
    std::uint64_t offset = 0;  // of the body, for 200 and 206
    std::uint64_t length = 0;
    const char* content_range = nullptr;
  };
  const std::string tag = etag_;
  const std::string weak = "W/" + etag_;
  const std::string earlier = format_http_date(MTIME - 1);
  const std::string later = format_http_date(MTIME + 60);
  const Case cases[] = {
      {"plain", {}, 200, 0, 100},
      {"none-match same tag", {{"If-None-Match", tag}}, 304},
      {"none-match weak tag in list", {{"If-None-Match", "\"x\", " + weak}}, 304},
      {"none-match other tag", {{"If-None-Match", "\"x\""}}, 200, 0, 100},
      {"none-match any", {{"If-None-Match", "*"}}, 304},
      {"modified-since last-modified", {{"If-Modified-Since", LAST_MODIFIED}}, 304},
      {"modified-since earlier", {{"If-Modified-Since", earlier}}, 200, 0, 100},
      {"modified-since garbage", {{"If-Modified-Since", "yesterday"}}, 200, 0, 100},
      {"none-match overrides date", {{"If-Modified-Since", later}, {"If-None-Match", "\"x\""}}, 200, 0, 100},
      {"match same tag", {{"If-Match", tag}}, 200, 0, 100},
      {"match any", {{"If-Match", "*"}}, 200, 0, 100},
      {"match other tag", {{"If-Match", "\"x\""}}, 412},
      {"match needs a strong tag", {{"If-Match", weak}}, 412},
      {"match overrides none-match", {{"If-None-Match", tag}, {"If-Match", "\"x\""}}, 412},
      {"range first bytes", {{"Range", "bytes=0-9"}}, 206, 0, 10, "bytes 0-9/100"},
      {"range open end", {{"Range", "bytes=90-"}}, 206, 90, 10, "bytes 90-99/100"},
      {"range suffix", {{"Range", "bytes=-10"}}, 206, 90, 10, "bytes 90-99/100"},
      {"range suffix whole file", {{"Range", "bytes=-100"}}, 206, 0, 100, "bytes 0-99/100"},
      {"range end cut at file end", {{"Range", "bytes=95-200"}}, 206, 95, 5, "bytes 95-99/100"},
      {"range start beyond end", {{"Range", "bytes=200-"}}, 416, 0, 0, "bytes */100"},
      {"range start at end", {{"Range", "bytes=100-100"}}, 416, 0, 0, "bytes */100"},
      {"several ranges", {{"Range", "bytes=0-1,5-6"}}, 416, 0, 0, "bytes */100"},
      {"other unit", {{"Range", "items=0-9"}}, 416, 0, 0, "bytes */100"},
      {"backwards range", {{"Range", "bytes=9-0"}}, 416, 0, 0, "bytes */100"},
      {"empty suffix", {{"Range", "bytes=-0"}}, 416, 0, 0, "bytes */100"},
      {"suffix longer than file", {{"Range", "bytes=-101"}}, 416, 0, 0, "bytes */100"},
      {"huge number", {{"Range", "bytes=0-99999999999999999999999"}}, 416, 0, 0, "bytes */100"},
      {"if-range same tag", {{"Range", "bytes=0-9"}, {"If-Range", tag}}, 206, 0, 10, "bytes 0-9/100"},
      {"if-range other tag", {{"Range", "bytes=0-9"}, {"If-Range", "\"x\""}}, 200, 0, 100},
      {"if-range weak tag", {{"Range", "bytes=0-9"}, {"If-Range", weak}}, 200, 0, 100},
      {"if-range date", {{"Range", "bytes=0-9"}, {"If-Range", LAST_MODIFIED}}, 206, 0, 10, "bytes 0-9/100"},
      {"if-range earlier date", {{"Range", "bytes=0-9"}, {"If-Range", earlier}}, 200, 0, 100},
      {"range comes before not-modified",
       {{"Range", "bytes=0-9"}, {"If-None-Match", tag}},
       206,
       0,
       10,
       "bytes 0-9/100"},
      {"failed match refuses a range", {{"Range", "bytes=0-9"}, {"If-Match", "\"x\""}}, 412},
  };
  for (const Case& c : cases) {
    // HEAD must get the same status, headers and file slice as GET; leaving the body out is the
    // sender's job.
    for (const char* method : {"GET", "HEAD"}) {
      SCOPED_TRACE(std::string(c.name) + " " + method);
      const Response answer = get(c.headers, method);
      EXPECT_EQ(answer.status, c.status);
      EXPECT_EQ(find_header(answer.headers, "Content-Range"),
                c.content_range ? std::optional<std::string_view>(c.content_range) : std::nullopt);
      if (c.status == 200 || c.status == 206) {
        ASSERT_TRUE(answer.file.has_value());
        EXPECT_EQ(answer.file->offset, c.offset);
        EXPECT_EQ(answer.file->length, c.length);
      } else {
        // 304, 412 and 416 answers carry neither a file slice nor a body.
        EXPECT_FALSE(answer.file.has_value());
        EXPECT_EQ(answer.body, "");
      }
      if (c.status == 304) {
        EXPECT_EQ(find_header(answer.headers, "ETag"), tag);
      }
    }
  }
}

TEST_F(FileAnswerTest, EmptyFileIgnoresRanges) {
  // Truncates the fixture's file to zero bytes; with nothing to take a range from, the Range is
  // ignored and the whole empty file is answered with 200.
  std::ofstream(path_, std::ios::trunc);
  const Response answer = get({{"Range", "bytes=0-9"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.file->length, 0u);
}

TEST_F(FileAnswerTest, UnreadableFileIsAFailure) {
  // With no permissions the file cannot be opened, and file_answer throws io_error rather than
  // returning an answer; root bypasses permissions, so the test is skipped there.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  fs::permissions(path_, fs::perms::none);
  EXPECT_THROW(get({}), io_error);
}

TEST(ContentTypeTest, ComesFromTheExtension) {
  struct Case {
    const char* name;
    const char* type;
    const char* encoding;
  };
  // The extension is matched without regard to case and only in the last part of the path, so
  // dir.d does not count; a name that is only a dot-suffix has no extension; a trailing .gz sets
  // the encoding to gzip and the type comes from the extension before it.
  const Case cases[] = {
      {"a.png", "image/png", ""},
      {"dir.d/A.JPG", "image/jpeg", ""},
      {"x.jpeg", "image/jpeg", ""},
      {"metadata.json", "application/json", ""},
      {"index.html", "text/html; charset=utf-8", ""},
      {"s.css", "text/css; charset=utf-8", ""},
      {"konva.min.js", "text/javascript; charset=utf-8", ""},
      {"i.svg", "image/svg+xml", ""},
      {"t.txt", "text/plain; charset=utf-8", ""},
      {"favicon.ico", "image/vnd.microsoft.icon", ""},
      {"f.woff2", "font/woff2", ""},
      {"no_extension", "application/octet-stream", ""},
      {".hidden", "application/octet-stream", ""},
      {"x.unknown", "application/octet-stream", ""},
      {"app.js.gz", "text/javascript; charset=utf-8", "gzip"},
      {"archive.gz", "application/octet-stream", "gzip"},
  };
  for (const Case& c : cases) {
    const ContentType type = content_type_for(c.name);
    EXPECT_EQ(type.type, c.type) << c.name;
    EXPECT_EQ(type.encoding, c.encoding) << c.name;
  }
}

TEST(InlineDispositionTest, NamesTheFileSafely) {
  struct Case {
    const char* name;
    const char* disposition;
  };
  // A plain name goes bare, one with a space is quoted, and quotes and backslashes inside get a
  // backslash. Non-ASCII or control characters drop out of the plain filename, and the full name
  // is added as filename* in percent-encoded UTF-8.
  const Case cases[] = {
      {"label_preview__20250101_120000.png", "inline; filename=label_preview__20250101_120000.png"},
      {"photo 1.jpg", "inline; filename=\"photo 1.jpg\""},
      {"a\"b\\c.png", "inline; filename=\"a\\\"b\\\\c.png\""},
      {"任务.png", "inline; filename=.png; filename*=UTF-8''%E4%BB%BB%E5%8A%A1.png"},
      {"a\r\nb.png", "inline; filename=ab.png; filename*=UTF-8''a%0D%0Ab.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(inline_disposition(c.name), c.disposition) << c.name;
}

TEST(HttpDateTest, ReadsTheThreeFormsClientsSend) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  // The three texts that parse are one instant written in the three forms; a zone other than GMT,
  // an hour of 25, a missing time and an empty string give nothing. Formatting uses the first
  // form.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {"06 Nov 1994", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_http_date(c.text), c.seconds) << c.text;
  EXPECT_EQ(format_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
}

}  // namespace
}  // namespace labeld::http
