// Clients that attack the service's memory all at once: pictures built to decode into
// gigabytes or to take minutes, large pictures that do print, many large prints and
// history pages at the same time, huge labels for a printer that takes nothing, large
// bodies with and without a login, thousands of idle connections and readers that never
// read. The service's peak must stay within what the README promises for any number of
// clients, and it must come back near its idle size once the printer has taken the queue.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/open_file_limit.hpp"
#include "load/load_support.hpp"
#include "load/printed_jobs.hpp"
#include "support/base64_encode.hpp"
#include "support/picture_fixtures.hpp"
#include "support/raw_connection.hpp"
#include "support/service_process.hpp"
#include "support/task_record_example.hpp"

namespace labeld {
namespace {

using namespace testing_support;

namespace fs = std::filesystem;
using namespace testing_support;
using std::chrono::seconds;

// The README's figure for the peak resident size under any number of clients: runs measured
// up to 395 MiB, the spread being the heap's fragmentation, which differs from run to run.
constexpr long PEAK_LIMIT_KIB = 420 * 1024;
// Back near idle: the libraries that printing loads stay mapped.
constexpr long IDLE_ROOM_KIB = 24 * 1024;

std::string image_design(const std::string& picture, double scale) {
  const std::string node_scale = std::to_string(scale);
  return R"({"label_width_mm": 40, "label_height_mm": 30, "canvas_width_front": 400, "canvas_height_front": 300,)"
         R"( "elements": [{"type": "image", "x": 0, "y": 0, "width": 400, "height": 300, "scaleX": )" +
         node_scale + R"(, "scaleY": )" + node_scale + R"(, "src": "data:image/jpeg;base64,)" + base64(picture) +
         R"("}]})";
}

// `tasks` records of blank designs, as a long-used service holds them.
void fill_history(const fs::path& history, int tasks) {
  for (int task = 0; task < tasks; ++task) {
    const fs::path folder = history / ("wysiwyg_20240101_" + std::to_string(100000 + task));
    fs::create_directories(folder);
    std::ofstream(folder / "metadata.json") << testing_support::TASK_RECORD_EXAMPLE;
  }
}

// A design of the size of `design` and `padding` more bytes, in a member that printing ignores.
std::string padded_design(const std::string& design, std::size_t padding) {
  return "{\"padding\": \"" + std::string(padding, 'p') + "\", " + design.substr(1);
}

constexpr std::size_t IDLE_CONNECTIONS = 2000;
constexpr int STALLED_READERS = 50;
constexpr std::size_t STALLED_FILE_BYTES = 20 << 20;
constexpr std::size_t UNAUTHORISED_BODY_BYTES = 63 << 20;

// Every answer of an attack: refused (500) or printed (200), never a lost connection; or
// for the clients without a login, 401.
struct Answers {
  std::mutex mutex;
  std::vector<std::string> unexpected;

  void expect(const HttpAnswer& answer, const std::string& what) {
    if (answer.status == 200 || answer.status == 500) return;
    note(what + ": " + std::to_string(answer.status));
  }

  void expect_unauthorised(const std::optional<std::string>& answer, const std::string& what) {
    if (answer && answer->starts_with("HTTP/1.1 401 ")) return;
    note(what + ": " + (answer ? answer->substr(0, 40) : "closed"));
  }

  void note(std::string failure) {
    const std::lock_guard lock(mutex);
    unexpected.push_back(std::move(failure));
  }
};

// A client without a login that announces a body of 63 MiB and, without `Expect:
// 100-continue`, sends it all (the service reads it away unread for a moment).
// A connection that cannot be made counts as closed.
std::optional<std::string> unauthorised_upload(bool expect_continue, const std::string& body) try {
  RawConnection connection;
  connection.send(
      "POST /print_label_wysiwyg HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n" + (expect_continue ? "Expect: 100-continue\r\n" : "") + "\r\n");
  if (!expect_continue) connection.send(body);
  return connection.receive(seconds(10));
} catch (const std::exception&) {
  return std::nullopt;
}

TEST(AttackMemory, AttacksTogetherStayWithinThePromisedPeak) {
  // The service inherits the raised limit, as it would raise its own.
  ASSERT_TRUE(http::raise_open_file_limit() >= IDLE_CONNECTIONS + STALLED_READERS + 400)
      << "the test itself needs a descriptor per connection";
  ServiceOptions options;
  options.printer_fifo = true;  // nobody reads it until the attacks are over
  ServiceProcess service(options);
  fill_history(service.work_dir() / "history", 10001);
  std::ofstream(service.work_dir() / "static" / "uploads" / "large.bin") << std::string(STALLED_FILE_BYTES, 'f');
  const long idle = resident_kib(service.pid());

  std::vector<RawConnection> idle_connections;
  ASSERT_NO_THROW(idle_connections = open_idle_connections(IDLE_CONNECTIONS, "GET /history HTTP/1.1\r\n", seconds(5)));
  // A small receive window: the file's first pieces fill it and the service's writes wait.
  std::vector<RawConnection> stalled_readers;
  for (int i = 0; i < STALLED_READERS; ++i) {
    stalled_readers.emplace_back(5000, ConnectionOptions{.receive_buffer = 4096});
    stalled_readers.back().send(authorised_request("GET", "/static/uploads/large.bin"));
  }

  const std::vector<std::string> hostile_pictures = {
      image_design(black_png(13000, 13000), 1),
      image_design(with_jpeg_size(grey_jpeg(16, 16, false), 2298, 65288), 1),
      image_design(with_jpeg_size(grey_jpeg(16, 16, true, tiff_with_orientation(6)), 13000, 13000), 1),
      image_design(with_last_scan_repeated(grey_jpeg(2000, 2000, true), 200), 1),
  };
  const std::string large_picture = image_design(black_png(4000, 4000), 0.25);
  const std::string w4 = numbered_design("W4", 1);
  const std::string padded_w4 = padded_design(w4, 5 << 20);
  const std::string unauthorised_body(UNAUTHORISED_BODY_BYTES, ' ');

  Answers answers;
  std::vector<std::thread> clients;
  const auto client = [&](int requests, std::function<std::string(int)> request, std::string what) {
    clients.emplace_back([&answers, requests, request, what] {
      for (int k = 0; k < requests; ++k) answers.expect(send_or_status_0(request(k), seconds(300)), what);
    });
  };
  for (int c = 0; c < 4; ++c) {
    client(
        8, [&](int k) { return authorised_request("POST", "/print_label_wysiwyg", hostile_pictures[k % 4]); },
        "hostile picture");
    client(
        2, [&](int) { return authorised_request("POST", "/print_label_wysiwyg", large_picture); }, "large picture");
  }
  for (int c = 0; c < 32; ++c) {
    client(
        2, [&](int) { return authorised_request("POST", "/print_label_wysiwyg", w4); }, "W4");
  }
  for (int c = 0; c < 8; ++c) {
    client(
        1, [&](int) { return authorised_request("GET", "/history"); }, "history page");
    client(
        1, [&](int) { return authorised_request("POST", "/print_label_wysiwyg", padded_w4); }, "W4 of 6 MiB");
  }
  for (int c = 0; c < 10; ++c) {
    clients.emplace_back([&answers, &unauthorised_body, expect_continue = c % 2 == 0] {
      for (int k = 0; k < 3; ++k) {
        answers.expect_unauthorised(unauthorised_upload(expect_continue, unauthorised_body), "body without a login");
      }
    });
  }
  client(
      8, [&](int) { return authorised_request("POST", "/print_label_wysiwyg", METRE_SQUARE_BLANK); },
      "metre-square label");
  for (std::thread& c : clients) c.join();

  const long peak = process_status_kib(service.pid(), "VmHWM");
  std::cout << "idle " << idle << " KiB, peak " << peak << " KiB\n";
  EXPECT_LE(peak, PEAK_LIMIT_KIB);
  EXPECT_TRUE(answers.unexpected.empty()) << answers.unexpected.front();

  idle_connections.clear();
  stalled_readers.clear();
  PrinterFifoReader printer(service.printer_device_path());
  const long settled = resident_kib_once_down_to(service.pid(), idle + IDLE_ROOM_KIB, seconds(60));
  std::cout << "settled at " << settled << " KiB\n";
  EXPECT_LE(settled, idle + IDLE_ROOM_KIB);
}

// Re-prints of a large label wait their turn among the large requests like the prints they
// repeat, and the queue takes what it has room for: six at once hold no more than the
// requests' shared budget and the queue's room
// (each holds the label's packed rows and its program, 16 MB; decoded whole as colour and
// grey, six at once took 400 MB).
constexpr long REPRINTS_ROOM_KIB = (64 + 16 + 16) * 1024;

TEST(AttackMemory, ReprintsOfALargeLabelAtOnceWaitTheirTurn) {
  ServiceProcess service;
  ASSERT_EQ(
      send_or_status_0(authorised_request("POST", "/print_label_wysiwyg", METRE_SQUARE_BLANK), seconds(60)).status,
      200);
  const fs::directory_iterator task(service.work_dir() / "history");
  ASSERT_NE(task, fs::directory_iterator());
  const std::string reprint = authorised_request("GET", "/reprint/" + task->path().filename().string());
  reset_peak_resident(service.pid());
  const long before = resident_kib(service.pid());
  std::vector<std::thread> clients;
  for (int c = 0; c < 6; ++c) {
    clients.emplace_back([&] {
      // Printed, or refused by the queue, which holds two jobs of this size.
      const HttpAnswer answer = send_or_status_0(reprint, seconds(120));
      if (answer.status != 200) {
        EXPECT_NE(answer.body.find("the print queue is full"), std::string::npos) << answer.body;
      }
    });
  }
  for (std::thread& c : clients) c.join();
  const long six = process_status_kib(service.pid(), "VmHWM") - before;
  std::cout << "six re-prints at once " << six << " KiB\n";
  EXPECT_LT(six, REPRINTS_ROOM_KIB);
}

}  // namespace
}  // namespace labeld
