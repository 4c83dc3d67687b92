// libFuzzer target: any text as the "metadata.json" of a history task, read the three ways
// the service reads it: the history listing, the history page built from the listing, and
// re-print of the task (with a real preview in place, queued to a private queue). Each may
// refuse the record; none may crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "http/router.hpp"
#include "print_queue/printer_queue.hpp"
#include "raster/image.hpp"
#include "raster/png_write.hpp"
#include "service/page_templates.hpp"
#include "service/pages.hpp"
#include "service/reprint.hpp"
#include "service/routes.hpp"
#include "service/task_record.hpp"

namespace {

namespace fs = std::filesystem;
using namespace labeld;

const std::string TASK_ID = "wysiwyg_20240102_030405";

struct Fixture {
  fs::path root;
  fs::path history;
  http::Router router;
  service::PageTemplates templates{LABELD_TEMPLATES_DIR};
  print_queue::PrintJobQueue queue;

  Fixture() {
    char pattern[] = "/tmp/labeld-fuzz-history-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    root = pattern;
    history = root / "history";
    fs::create_directories(history / TASK_ID);
    // A preview for records that name it, so re-print gets as far as the printer program.
    std::ofstream(history / TASK_ID / "label_preview__20240102_030405.png", std::ios::binary)
        << raster::encode_png(raster::BitImage{raster::GreyImage(9, 3, 255)});
    // Files a record may name that re-print must refuse without waiting or reading on: a
    // FIFO nobody writes to, and a link to a picture outside the history folder.
    if (::mkfifo((history / TASK_ID / "fifo.png").c_str(), 0600) != 0) std::abort();
    std::ofstream(root / "outside.png", std::ios::binary)
        << raster::encode_png(raster::BitImage{raster::GreyImage(9, 3, 0)});
    fs::create_symlink(root / "outside.png", history / TASK_ID / "link.png");
    // A regular file for the printer, so re-print gets past the device check to the queue.
    std::ofstream(printer()).flush();
    // Only the links are built from the table here; no handler is called.
    const http::Handler none = [](const http::Request&, const http::PathParams&) { return http::Response{}; };
    service::add_service_routes(router, {none, none, none, none, none, none, none, none});
  }
  fs::path printer() const { return root / "printer"; }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  std::ofstream(f.history / TASK_ID / service::TASK_RECORD_NAME, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const service::UrlFor url_for = [&f](std::string_view endpoint, const http::PathParams& values) {
    return f.router.url_for(endpoint, values);
  };

  try {
    service::history_page(f.templates, f.history, url_for);
  } catch (const std::exception&) {
  }
  try {
    service::reprint_task(TASK_ID, f.history, f.queue, f.printer());
  } catch (const std::exception&) {
  }
  while (f.queue.unfinished() > 0) {
    f.queue.take();
    f.queue.mark_done();
  }
  return 0;
}
