#pragma once
// The print request: one label design in, one queued print job and a reply record out.
// Knows nothing of HTTP beyond the reply it returns: the service reads the design.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "print_queue/printer_queue.hpp"
#include "print_queue/worker_thread.hpp"
#include "raster/image.hpp"
#include "raster/row_workers.hpp"
#include "renderer/history_record.hpp"
#include "renderer/parsed_design.hpp"
#include "renderer/render_context.hpp"
#include "renderer/status_reply.hpp"

namespace labeld::renderer {

inline constexpr int DPI_PRINTER = 203;

// Where a request writes and queues, the threads it renders on and its Chinese font. The
// defaults are the service's, but for the threads, which the service passes its pool for;
// tests point them at temporary folders, a fixed clock, a queue and fonts of their own.
struct PrintSettings {
  std::string upload_folder = UPLOAD_FOLDER;
  std::string history_folder = HISTORY_FOLDER;
  Clock clock = [] { return std::chrono::system_clock::now(); };
  print_queue::PrintJobQueue* queue = &print_queue::print_job_queue;
  // Checked before the task is kept and queued, so a missing printer is answered as such.
  std::string printer_device = std::string(print_queue::PRINTER_DEVICE);
  raster::RowWorkers* workers = nullptr;  // none: the request renders on its own thread
  ChineseFont* chinese_font = &renderer::chinese_font();
};

// A label size in millimetres as whole printer dots: the product with the resolution, then
// the division by 25.4, truncated toward zero (40 mm is 319 dots). `key` names the value in
// failures: a non-number is the general kind, not-a-number a value_error.
std::int64_t label_dots(const JsonValue& millimetres, const char* key);

// The design drawn at printer resolution: logs the request and size lines, makes the label,
// looks for the Chinese font while none is stored, and draws every element in paint order.
// Writes nothing and queues nothing; failures propagate with their kind. A label whose
// print this machine could not hold is refused before it is made. Works on the context's
// workers, and the elements charge every image they make to its request memory.
raster::GreyImage render_label(const JsonValue& data, const RenderContext& context = {});

// Gives the request's design, parsed (ParsedDesign::parse); throws when the request holds
// none, with the text that the failure's record and reply then quote.
using DesignReader = std::function<ParsedDesign()>;

// Renders the design that `read_design` gives, writes its diagnostic image and history
// task, queues its TSPL program and answers 200 "success". Every failure, the reader's
// included, is logged and answered 500 "error"; nothing propagates. Runs on the request's
// thread; concurrent calls share only the folders and the queue.
StatusReply print_label_wysiwyg(const DesignReader& read_design, const PrintSettings& settings = {});

// The same for a body already parsed: everything from reading the design's keys on.
StatusReply print_label_wysiwyg(const JsonValue& data, const PrintSettings& settings = {});

}  // namespace labeld::renderer
