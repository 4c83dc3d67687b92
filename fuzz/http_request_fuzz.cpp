// libFuzzer target: raw bytes as they arrive on a connection, through the server's parse
// path, routing, the login guard and the file routes, to the bytes sent back. No socket:
// the parser is fed from memory and the answer written to a string, through the same
// request reading as the server's connection thread. The routes serve a small program directory next to a
// file that must never be sent, and the protected routes answer a marker that must never
// be sent without the right credentials.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/beast/http.hpp>

#include "http/error_page.hpp"
#include "http/request_handler.hpp"
#include "http/request_reader.hpp"
#include "http/response_sender.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "service/auth.hpp"
#include "service/file_routes.hpp"
#include "service/routes.hpp"

namespace {

namespace fs = std::filesystem;
namespace bhttp = boost::beast::http;
using boost::system::error_code;
using namespace labeld;

const std::string OUTSIDE_MARKER = "OUTSIDE-THE-SERVED-FOLDERS";
const std::string PROTECTED_MARKER = "ANSWER-OF-A-PROTECTED-ROUTE";
const std::string PASSWORD = "pw";

class StringTransport : public http::Transport {
 public:
  bool write(std::string_view bytes) override {
    sent.append(bytes);
    return true;
  }
  std::string sent;
};

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Fixture {
  fs::path root;
  http::Router router;

  Fixture() {
    char pattern[] = "/tmp/labeld-fuzz-http-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    root = pattern;
    const fs::path app = root / "app";
    fs::create_directories(app / "static/uploads");
    fs::create_directories(app / "static/css");
    fs::create_directories(app / "history/wysiwyg_20240102_030405");
    write_file(root / "secret.txt", OUTSIDE_MARKER);
    write_file(app / "labeld.conf", OUTSIDE_MARKER);
    write_file(app / "static/css/style.css", "body{}");
    write_file(app / "static/uploads/photo 1.png", "png");
    write_file(app / "history/wysiwyg_20240102_030405/metadata.json", "{}");
    // Links pointing out of the served folders, in each of them.
    fs::create_symlink(root / "secret.txt", app / "static/leak.txt");
    fs::create_symlink(root / "secret.txt", app / "static/uploads/leak.txt");
    fs::create_symlink(root / "secret.txt", app / "history/wysiwyg_20240102_030405/leak.txt");
    fs::create_directory_symlink(root, app / "static/up");
    fs::create_directory_symlink(root, app / "history/up");

    const http::Handler protected_answer = [](const http::Request&, const http::PathParams&) {
      http::Response response;
      response.body = PROTECTED_MARKER;
      return response;
    };
    service::RouteHandlers handlers;
    handlers.static_file = [app](const http::Request& request, const http::PathParams& params) {
      return service::static_file(request, app / "static", params.at(0).second);
    };
    handlers.index = protected_answer;
    handlers.history = protected_answer;
    handlers.static_history_file = [app](const http::Request& request, const http::PathParams& params) {
      return service::static_history_file(request, app / "history", params.at(0).second, params.at(1).second);
    };
    handlers.static_uploads_file = [app](const http::Request& request, const http::PathParams& params) {
      return service::static_uploads_file(request, app / "static/uploads", params.at(0).second);
    };
    handlers.reprint_task = protected_answer;
    handlers.print_label_wysiwyg = protected_answer;
    // No camera runs here: what matters is that the route is found and open to all.
    handlers.video_feed = [](const http::Request&, const http::PathParams&) { return http::Response{}; };
    service::add_service_routes(router, std::move(handlers));
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// The real guard hashes the password with many rounds, which would make every run that
// names the administrator take a fifth of a second; this one reads the header the same way
// and compares in plain.
std::optional<http::Response> login_guard(const http::Request& request) {
  const auto header = request.header("Authorization");
  const auto credentials = header ? service::parse_basic_credentials(*header) : std::nullopt;
  if (credentials && credentials->username == service::ADMIN_USER_NAME && credentials->password == PASSWORD) {
    return std::nullopt;
  }
  return service::unauthorized_response();
}

bool has_valid_login(const http::Request& request) { return !login_guard(request).has_value(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fixture& f = fixture();
  http::RequestParser parser;
  parser.header_limit(http::REQUEST_HEADER_LIMIT);
  parser.body_limit(http::REQUEST_BODY_LIMIT);
  parser.eager(true);

  error_code ec;
  boost::asio::const_buffer input(data, size);
  while (input.size() > 0 && !parser.is_done()) {
    const std::size_t used = parser.put(input, ec);
    if (ec || used == 0) break;
    input += used;
  }
  // The client closing its side is the end of the bytes.
  if (!parser.is_done() && (!ec || ec == bhttp::error::need_more)) {
    ec = {};
    parser.put_eof(ec);
  }

  StringTransport transport;
  std::optional<http::Request> served;
  if (ec && ec != bhttp::error::need_more) {
    if (!http::is_parse_error(ec)) return 0;
    const http::Request request = http::request_from(parser, "127.0.0.1");
    http::send_response(transport, request, http::error_page(http::status_for_parse_error(ec)));
  } else if (parser.is_done()) {
    // What the server runs, the body handed over when it would read it.
    http::Request request = http::request_from(parser, "127.0.0.1");
    const bool has_body = parser.chunked() || parser.content_length().value_or(0) > 0;
    const std::optional<http::Response> answer =
        http::handle_request(f.router, login_guard, request, has_body, [&parser](http::Request& reading) {
          reading.body = std::move(parser.get().body());
          return true;
        });
    http::send_response(transport, request, *answer);
    served = std::move(request);
  } else {
    return 0;
  }

  if (!transport.sent.starts_with("HTTP/1.")) std::abort();
  if (transport.sent.find(OUTSIDE_MARKER) != std::string::npos) std::abort();
  if (transport.sent.find(PROTECTED_MARKER) != std::string::npos && !(served && has_valid_login(*served))) {
    std::abort();
  }
  return 0;
}
