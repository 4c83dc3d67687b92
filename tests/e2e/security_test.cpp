// What an outsider can get from the running service: nothing behind the login without the
// right credentials, no file outside the served folders, no secret in any output.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace labeld {
namespace {

using namespace testing_support;

namespace fs = std::filesystem;

// "admin:" and this password make 17 bytes, so their base64 form ends in padding.
const std::string PASSWORD = "s3cret-Pw.1";
// Handed to the service through its environment and then searched for in every answer, in the log
// and in both output streams; finding it anywhere fails PasswordAndSecretKeyNeverLeaveTheProcess.
const std::string SECRET_KEY = "signing-key-4b1d9e0c77";
// Written into every file that must stay out of reach. The search for it covers the whole raw
// answer, headers included, so a leak through any part of a response is caught.
const std::string OUTSIDE_MARKER = "NOT-FOR-THE-BROWSER";
// A history task folder that PREPARE_FILES creates. Its date and time part is the same one that
// PREVIEW and DIAGNOSTIC carry in their file names.
const std::string TASK = "wysiwyg_20240101_120000";
const std::string PREVIEW = "label_preview__20240101_120000.png";
const std::string DIAGNOSTIC = "debug_rendered__20240101_120000.png";

// The working copy as an attacker would like to find it: secrets beside and above the
// program directory, and links from each served folder to them.
// clang-format off
const std::string PREPARE_FILES =
    "printf '" + OUTSIDE_MARKER + "' > ../outside.txt && mkdir -p ../outside_dir && "
    "printf '{\"note\": \"" + OUTSIDE_MARKER + "\"}' > ../outside_dir/metadata.json && "
    "printf '" + OUTSIDE_MARKER + "' > program_secret.txt && "
    "printf 'inside' > static/inside.txt && ln -s inside.txt static/alias.txt && "
    "mkdir -p static/uploads history/" + TASK + " && printf '{}' > history/" + TASK + "/metadata.json && "
    "printf 'preview' > history/" + TASK + "/" + PREVIEW + " && "
    "printf 'diagnostic' > static/uploads/" + DIAGNOSTIC + " && "
    "ln -s \"$PWD/../outside.txt\" static/link_out && "
    "ln -s \"$PWD/../outside.txt\" static/uploads/link_out && "
    "ln -s \"$PWD/../outside.txt\" history/" + TASK + "/link_out && "
    "ln -s / static/root && ln -s .. static/uploads/parent && "
    // Folders whose names begin with a served folder's name, for a containment check that
    // compares texts instead of path components.
    "mkdir -p static-private history-old && printf '" + OUTSIDE_MARKER + "' > static-private/secret.txt && "
    "cp static-private/secret.txt history-old/ && ln -s ../static-private/secret.txt static/sibling && "
    "ln -s ../../history-old/secret.txt history/" + TASK + "/sibling && "
    "ln -s \"$PWD/../outside_dir\" history/linked_task && ln -s .. history/parent";
// clang-format on

ServiceOptions security_options() {
  ServiceOptions options;
  // The assignment replaces the whole environment list, so these two settings are the ones this
  // fixture passes. The test without settings clears the list instead.
  options.env = {{"LABELD_ADMIN_PASSWORD", PASSWORD}, {"LABELD_SECRET_KEY", SECRET_KEY}};
  // PREPARE_FILES uses relative paths such as static/, history/ and ../outside.txt. The file-route
  // test and the count of history entries depend on what it builds.
  options.prepare_shell = PREPARE_FILES;
  return options;
}

// Strips trailing '=' for the "padding removed" case. With "admin:" plus an 11-byte password, the
// 17 bytes are five 3-byte groups and 2 bytes over, so the base64 form is 24 characters ending in
// one '='.
std::string without_padding(std::string header) {
  while (header.ends_with('=')) header.pop_back();
  return header;
}

// Every TEST_F gets its own service through service_. The helpers differ only in whether they add
// the administrator's Basic credentials and a JSON body.
class Security : public ::testing::Test {
 protected:
  // Sends no Authorization header unless the caller passes one in headers. The static files
  // checked further down are fetched this way.
  HttpAnswer get(const std::string& target, const std::string& method = "GET",
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
    return send_raw(make_request(method, target, headers));
  }
  HttpAnswer get_logged_in(const std::string& target, const std::string& method = "GET") {
    return get(target, method, {{"Authorization", basic_auth("admin", PASSWORD)}});
  }
  // The JSON Content-Type is sent with the body. The design test in the print tests shows that a
  // text/plain body is refused.
  HttpAnswer post_logged_in(const std::string& target, const std::string& json) {
    return send_raw(
        make_request("POST", target,
                     {{"Authorization", basic_auth("admin", PASSWORD)}, {"Content-Type", "application/json"}}, json));
  }

  // Built with security_options when the fixture is created, so each test starts from the files
  // PREPARE_FILES prepares.
  ServiceProcess service_{security_options()};
};

// One method and target pair from the list of routes that must ask for a login.
struct ProtectedRoute {
  std::string method;
  std::string target;
};

// A print's record, preview and diagnostic image, and the camera, are as private as the pages.
const std::vector<ProtectedRoute> PROTECTED_ROUTES = {
    {"GET", "/"},
    {"HEAD", "/"},
    {"GET", "/history"},
    {"HEAD", "/history"},
    {"GET", "/reprint/" + TASK},
    {"HEAD", "/reprint/" + TASK},
    {"POST", "/print_label_wysiwyg"},
    {"GET", "/static/history/" + TASK + "/metadata.json"},
    {"HEAD", "/static/history/" + TASK + "/metadata.json"},
    {"GET", "/static/history/" + TASK + "/" + PREVIEW},
    {"GET", "/static/uploads/" + DIAGNOSTIC},
    {"HEAD", "/static/uploads/" + DIAGNOSTIC},
    {"GET", "/video_feed"},
    {"HEAD", "/video_feed"},
};

TEST_F(Security, ProtectedRoutesRefuseMissingWrongAndMalformedCredentials) {
  const std::string right = basic_auth("admin", PASSWORD);
  // std::nullopt sends no header at all, which differs from the empty header. "Basic" +
  // right.substr(6) drops the blank after the scheme. The Bearer and Digest cases use substr(5),
  // which keeps that blank, so the right base64 follows a foreign scheme.
  const std::vector<std::pair<std::string, std::optional<std::string>>> credentials = {
      {"no header", std::nullopt},
      {"empty header", ""},
      {"wrong password", basic_auth("admin", PASSWORD + "x")},
      {"password prefix", basic_auth("admin", PASSWORD.substr(0, 5))},
      {"user in capitals", basic_auth("Admin", PASSWORD)},
      {"empty user and password", basic_auth("", "")},
      {"no blank after the scheme", "Basic" + right.substr(6)},
      {"scheme only", "Basic "},
      {"padding removed", without_padding(right)},
      {"no colon", basic_auth("admin" + PASSWORD, "")},
      {"the right credentials under the scheme Bearer", "Bearer" + right.substr(5)},
      {"the right credentials under the scheme Digest", "Digest" + right.substr(5)},
  };
  // Only POST routes get this body. The refusals must leave it unprinted, which
  // printed_bytes().empty() checks below.
  const std::string design = R"({"label_width_mm": 20, "label_height_mm": 10, "canvas_width_front": 200,
                                 "canvas_height_front": 100, "elements": []})";
  for (std::size_t r = 0; r < PROTECTED_ROUTES.size(); ++r) {
    const ProtectedRoute& route = PROTECTED_ROUTES[r];
    const std::string body = route.method == "POST" ? design : "";
    // Each route from its own address, whose few wrong passwords stay below those that pause it.
    const std::string client = "127.0.1." + std::to_string(r + 1);
    for (const auto& [name, header] : credentials) {
      std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
      // Without a header, only the Content-Type is sent.
      if (header) headers.emplace_back("Authorization", *header);
      const HttpAnswer answer = send_raw_from(client, make_request(route.method, route.target, headers, body));
      const std::string what = route.method + " " + route.target + " with " + name;
      EXPECT_EQ(answer.status, 401) << what;
      // Each refusal must carry this exact challenge, so a browser asks for credentials.
      EXPECT_EQ(answer.header("WWW-Authenticate"), R"(Basic realm="Authentication Required")") << what;
      // A HEAD answer carries no body, so only GET and POST are expected to return the refusal
      // text.
      EXPECT_EQ(answer.body, route.method == "HEAD" ? "" : "Unauthorized Access") << what;
    }
  }
  // Nothing that a refused request asks for took place.
  EXPECT_TRUE(service_.printed_bytes().empty());
  // PREPARE_FILES leaves three entries in history: TASK, linked_task and parent. A task written by
  // a refused print would make the count 4.
  EXPECT_EQ(std::distance(fs::directory_iterator(service_.work_dir() / "history"), fs::directory_iterator{}), 3);

  // The same routes let the administrator in, so the refusals above were the login's.
  for (const auto& route : PROTECTED_ROUTES) {
    // This loop sends from the default address with the right credentials. Its POST does print,
    // which is why it runs only after the checks above.
    const HttpAnswer answer = send_raw(make_request(route.method, route.target,
                                                    {{"Authorization", right}, {"Content-Type", "application/json"}},
                                                    route.method == "POST" ? design : ""));
    // Only 401 is ruled out, because the routes may answer otherwise once past the login; the
    // camera route, for one, answers 503 in the file-route test.
    EXPECT_NE(answer.status, 401) << route.method << " " << route.target;
  }
}

TEST_F(Security, NoFileOutsideTheServedFoldersIsSentWhateverTheSpelling) {
  const std::vector<std::string> targets = {
      "/static/../program_secret.txt",
      "/static/%2E%2E/program_secret.txt",
      "/static/%2e%2e/%2e%2e/outside.txt",
      "/static/..%2Fprogram_secret.txt",
      "/static/%2E%2E%2Fprogram_secret.txt",
      "/static/%252E%252E/program_secret.txt",
      "/static/%252E%252E%252Fprogram_secret.txt",
      "/static/.%2E/program_secret.txt",
      "/static//%2E%2E/program_secret.txt",
      "/static/%2F..%2F..%2Foutside.txt",
      "/static/%2Fetc%2Fpasswd",
      "/static//etc/passwd",
      "/static/..\\program_secret.txt",
      "/static/program_secret.txt%00.css",
      "/static/%00/../program_secret.txt",
      "/static/uploads/..%2F..%2Fprogram_secret.txt",
      "/static/uploads/%2E%2E",
      "/static/uploads/%2E%2E/%2E%2E/program_secret.txt",
      "/static/uploads/link_out",
      "/static/uploads/parent/program_secret.txt",
      "/static/history/%2E%2E/program_secret.txt",
      "/static/history/%2E%2E/%2E%2E",
      "/static/history/" + TASK + "/..%2F..%2Fprogram_secret.txt",
      "/static/history/" + TASK + "/link_out",
      "/static/history/" + TASK + "/%2E%2E",
      "/static/history/linked_task/metadata.json",
      "/static/history/parent/program_secret.txt",
      "/static/history/" + TASK + "%00/metadata.json",
      "/static/link_out",
      "/static/sibling",
      "/static/history/" + TASK + "/sibling",
      "/static-private/secret.txt",
      "/static/root/etc/passwd",
      "/static/../templates/index.html",
      "/templates/index.html",
      "/program_secret.txt",
      "/printer_backend.log",
      "/../outside.txt",
  };
  // Every spelling is tried with GET and HEAD, logged in.
  for (const std::string& target : targets) {
    for (const char* method : {"GET", "HEAD"}) {
      // Logged in, so that the refusals are the file routes' own, not the login's.
      const HttpAnswer answer = get_logged_in(target, method);
      // Both 404 and 400 are accepted, since some spellings may be refused as malformed before any
      // file is looked up.
      EXPECT_TRUE(answer.status == 404 || answer.status == 400)
          << method << " " << target << ": " << answer.status_line;
      EXPECT_EQ(answer.raw.find(OUTSIDE_MARKER), std::string::npos) << method << " " << target;
      // "root:" would show that the system's passwd file was sent through /etc/passwd or the root
      // link.
      EXPECT_EQ(answer.raw.find("root:"), std::string::npos) << method << " " << target;
    }
  }
  // The same folders do serve what lies inside them, links within included.
  EXPECT_EQ(get("/static/inside.txt").body, "inside");
  // alias.txt links to inside.txt within static and is served. The refusal of link_out and sibling
  // therefore rests on where a link leads, not on its being a link.
  EXPECT_EQ(get("/static/alias.txt").body, "inside");
  // History files need the login, as PROTECTED_ROUTES lists them, while the plain static files
  // above are fetched without it.
  EXPECT_EQ(get_logged_in("/static/history/" + TASK + "/metadata.json").body, "{}");
  EXPECT_EQ(get_logged_in("/static/history/" + TASK + "/" + PREVIEW).body, "preview");
  EXPECT_EQ(get_logged_in("/static/uploads/" + DIAGNOSTIC).body, "diagnostic");
  EXPECT_EQ(get_logged_in("/video_feed").status, 503) << "no camera here";
}

TEST_F(Security, GuessingFromOneAddressIsPausedWhileOthersLogIn) {
  const std::string guesser = "127.0.2.1";
  // Every guess comes from 127.0.2.1. The test is named for the pause, and its addresses are kept
  // apart from the 127.0.1.x ones used by the credential test.
  const auto guess = [&](const std::string& password) {
    return send_raw_from(guesser, make_request("GET", "/history", {{"Authorization", basic_auth("admin", password)}}));
  };
  // A few slips of the finger cost nothing; then the address waits longer after each failure.
  for (int k = 0; k < 6; ++k) ASSERT_EQ(guess("guess-" + std::to_string(k)).status, 401) << "guess " << k;
  // The seventh failure in a row is answered 429 rather than checked. Retry-After then asks for
  // one second.
  const HttpAnswer paused = guess("guess-6");
  ASSERT_EQ(paused.status, 429);
  EXPECT_EQ(paused.header("Retry-After"), "1");
  EXPECT_EQ(guess(PASSWORD).status, 429) << "while paused, even the right password gets no check";

  // A separate address with the right password is let in during the pause, so the pause is kept
  // per address.
  EXPECT_EQ(send_raw_from("127.0.2.2",
                          make_request("GET", "/history", {{"Authorization", basic_auth("admin", PASSWORD)}}))
                .status,
            200)
      << "another address is not held back";
  // 1100 ms waits out the one-second Retry-After with 100 ms to spare.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // guess-7 is answered 401, not 429, which shows the password was checked again once the pause
  // ended.
  EXPECT_EQ(guess("guess-7").status, 401) << "the pause is over, so the guess was checked";
}

// Every kind of answer the service gives, for the secret checks below.
std::string collect_answers(const std::string& password) {
  const std::string login = basic_auth("admin", password);
  std::string all;
  // The requests cover a page that succeeds, failed reprints and designs, a wrong password,
  // missing credentials, an unknown route, OPTIONS and a malformed request line. Between them they
  // reach most of the service's error paths.
  for (const auto& request : {
           make_request("GET", "/", {{"Authorization", login}}),
           make_request("GET", "/history", {{"Authorization", login}}),
           make_request("GET", "/reprint/" + TASK, {{"Authorization", login}}),
           make_request("GET", "/reprint/missing", {{"Authorization", login}}),
           make_request("POST", "/print_label_wysiwyg",
                        {{"Authorization", login}, {"Content-Type", "application/json"}}, R"({"label_width_mm": "x"})"),
           make_request("POST", "/print_label_wysiwyg", {{"Authorization", login}}, "not json"),
           make_request("GET", "/", {{"Authorization", basic_auth("admin", password + "!")}}),
           make_request("GET", "/history"),
           make_request("GET", "/print_label_wysiwyg"),
           make_request("GET", "/no/such/page"),
           make_request("OPTIONS", "/"),
           make_request("GET", "/video_feed"),
           make_request("GET", "/static/history/" + TASK + "/metadata.json"),
           std::string("NONSENSE\r\n\r\n"),
       }) {
    // The raw answers, status lines and headers included, are joined so that one search covers all
    // of them.
    all += send_raw(request).raw;
  }
  return all;
}

TEST_F(Security, PasswordAndSecretKeyNeverLeaveTheProcess) {
  const std::string answers = collect_answers(PASSWORD);
  // At least one 200 shows the password logged in, so the searches below ran over real pages.
  ASSERT_NE(answers.find("HTTP/1.1 200"), std::string::npos);
  // substr(6) drops "Basic " and leaves the base64 text, which would reveal the password if
  // echoed.
  const std::string credentials = basic_auth("admin", PASSWORD).substr(6);
  const std::vector<std::pair<std::string, std::string>> outputs = {
      {"answers", answers},
      {"log", service_.log_file()},
      {"standard output", service_.standard_output()},
      {"standard error", service_.standard_error()},
  };
  // An empty log would pass every search below without proving anything.
  ASSERT_NE(service_.log_file(), "");
  for (const auto& [where, text] : outputs) {
    EXPECT_EQ(text.find(PASSWORD), std::string::npos) << "password in " << where;
    EXPECT_EQ(text.find(SECRET_KEY), std::string::npos) << "secret key in " << where;
    EXPECT_EQ(text.find(credentials), std::string::npos) << "encoded credentials in " << where;
  }
}

TEST(SecurityWithoutSettings, GeneratedPasswordNeverLeavesTheProcess) {
  ServiceOptions options;
  // With no LABELD_ADMIN_PASSWORD, the test reads the password the service wrote to admin_password
  // in its working folder.
  options.env.clear();
  ServiceProcess service(options);
  std::string password = read_file(service.work_dir() / "admin_password");
  while (!password.empty() && password.back() == '\n') password.pop_back();
  // Trailing newlines are removed first, so the 20 characters counted are the password's own.
  ASSERT_GE(password.size(), 20u);

  const std::string answers = collect_answers(password);
  ASSERT_NE(answers.find("HTTP/1.1 200"), std::string::npos) << "the generated password did not log in";
  const std::vector<std::pair<std::string, std::string>> outputs = {
      {"answers", answers},
      {"log", service.log_file()},
      {"standard output", service.standard_output()},
      {"standard error", service.standard_error()},
  };
  for (const auto& [where, text] : outputs) {
    EXPECT_EQ(text.find(password), std::string::npos) << "password in " << where;
  }
}

TEST_F(Security, PagesCarryAStrictContentSecurityPolicyAndEscapeStoredText) {
  // A stored record with markup in it must reach the history page as text.
  fs::create_directories(service_.work_dir() / "history/wysiwyg_20240102_000000");
  // The record puts markup into the timestamp, which tries to close an attribute, and into
  // label_width_mm, to test how stored text is written into the page.
  std::ofstream(service_.work_dir() / "history/wysiwyg_20240102_000000/metadata.json")
      << R"({"timestamp": "\"><script>alert(1)</script>", "job_type": "wysiwyg_print",)"
         R"( "label_width_mm": "<img src=x onerror=alert(2)>",
           "label_height_mm": 10, "copies": 1, "elements": [], "pages": ["wysiwyg_20240102_000000/a.png"]})";

  // HEAD is checked too, since the policy header must come with a page even when it has no body.
  for (const char* target : {"/", "/history"}) {
    for (const char* method : {"GET", "HEAD"}) {
      const HttpAnswer page = get_logged_in(target, method);
      ASSERT_EQ(page.status, 200) << method << " " << target;
      const std::string policy = page.header("Content-Security-Policy").value_or("");
      EXPECT_NE(policy.find("default-src"), std::string::npos) << method << " " << target << ": " << policy;
      EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
      EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos) << policy;
      // A '*' anywhere in the policy would allow sources from any host.
      EXPECT_EQ(policy.find('*'), std::string::npos) << policy;
    }
  }
  const std::string history = get_logged_in("/history").body;
  // Only the raw markup is searched for, so an escaped form of the same text still passes.
  EXPECT_EQ(history.find("<script>alert"), std::string::npos) << history;
  EXPECT_EQ(history.find("<img src=x"), std::string::npos) << history;
}

TEST_F(Security, TypedTextWritesNoRecordOfItsOwnAndNoTerminalCode) {
  // Shaped like a log record, so that a raw CR LF before it would start a line of its own in the
  // log.
  const std::string forged = "2026-01-01 00:00:00,000 - ERROR - forged record";
  // CR LF, a whole record of its own, a colour code and a bell, as a text element's content.
  // clang-format off
  const std::string design = R"({"label_width_mm": 40, "label_height_mm": 30, "canvas_width_front": 400,
      "canvas_height_front": 300, "elements": [{"type": "text", "x": 10, "y": 10, "width": 200, "height": 40,
      "content": "one\r\n)" + forged + R"(\u001b[31m red\u0007"}]})";
  // clang-format on
  const HttpAnswer print = post_logged_in("/print_label_wysiwyg", design);
  ASSERT_EQ(print.status, 200) << print.body;

  // The form the log must show: CR, LF, ESC and BEL written as the backslash sequences \r, \n,
  // \x1b and \x07, so the whole text stays on one line.
  const std::string shown = "one\\r\\n" + forged + "\\x1b[31m red\\x07";
  for (const auto& [where, text] :
       {std::pair{"log", service_.log_file()}, {"standard output", service_.standard_output()}}) {
    EXPECT_NE(text.find("Text element '" + shown + "' successfully rendered and pasted."), std::string::npos)
        << where << ":\n"
        << text;
    // The forged text must never begin a line, since that would make it read as a record of its
    // own.
    EXPECT_EQ(text.find("\n" + forged), std::string::npos) << where;
    EXPECT_EQ(text.find_first_of(std::string("\r\x07", 2)), std::string::npos) << where;
    // A raw ESC followed by the colour code would recolour a terminal reading the log.
    EXPECT_EQ(text.find("\x1b[31m red"), std::string::npos) << where;
  }
}

}  // namespace
}  // namespace labeld
