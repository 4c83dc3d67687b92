#pragma once
// The two traces a print leaves on disk: the diagnostic copy of the 8-bit label in the
// upload folder, and the history task (1-bit preview and "metadata.json") that the history
// page lists and re-print prints again.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "core/json.hpp"
#include "raster/row_workers.hpp"

namespace labeld::renderer {

// Relative to the working directory.
inline constexpr const char* UPLOAD_FOLDER = "static/uploads";
inline constexpr const char* HISTORY_FOLDER = "history";

// The largest "metadata.json" its readers take. A record holds its print's design as
// received, and a print's body is at most 64 MiB; its layout on disk (one member a line,
// indented) adds to that, but never doubles it for any real design. A print whose record
// would be larger is refused before anything is kept.
inline constexpr std::size_t MAX_TASK_RECORD_BYTES = std::size_t{128} << 20;

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Local time as "%Y%m%d_%H%M%S", e.g. 20240315_143005.
std::string format_timestamp(std::chrono::system_clock::time_point time);

// The request values a task records, as received; the caller has applied the defaults of
// an absent `elements` (empty array) and `copies` (1), and an absent size is null.
struct TaskValues {
  const JsonValue& label_width_mm;
  const JsonValue& label_height_mm;
  const JsonValue& canvas_width_front;
  const JsonValue& canvas_height_front;
  const JsonValue& elements;
  const JsonValue& copies;
};

// The text of "metadata.json": nine members in fixed order, two-space indentation, UTF-8
// kept, no final line end. Made in two steps: all of it but the timestamp and the page,
// which are known only once the task folder exists, while the label renders; then the whole.
class TaskMetadata {
 public:
  explicit TaskMetadata(const TaskValues& values);
  // How many bytes the record of `values` can take at most, whatever its timestamp and
  // page, counted without making it.
  static std::size_t largest_size(const TaskValues& values);
  // `page` is the preview's path relative to the history folder.
  std::string text(const std::string& timestamp, const std::string& page) const;

 private:
  std::string text_;              // with both values empty
  std::size_t timestamp_at_ = 0;  // where each value goes in text_
  std::size_t page_at_ = 0;
};

// Writes `png`, the 8-bit grey label, as "{upload_folder}/debug_rendered__{stamp}.png" and
// returns its path; a print encodes it on another thread while it builds the printer
// program. The folder must exist. A name already taken (two prints in one second, a clock
// set back) is never overwritten: the stamp gets a suffix "_2", "_3", ... Failures throw
// (general kind).
std::string save_diagnostic_png(const std::string& png, const std::string& upload_folder, const Clock& clock);

// Creates "{history_folder}/wysiwyg_{timestamp}" (and the history folder when missing)
// holding "label_preview__{timestamp}.png" with `preview_png`, the 1-bit dots that are
// printed, and "metadata.json" with the text of `metadata`; returns the task id, the
// folder's name. A folder name already taken gets the same suffix rule as the diagnostic
// image, on the timestamp, so the task id, preview name and recorded timestamp stay alike.
// Each file is written under a temporary name and renamed into place once complete and
// synced, so no reader ever sees a partial file. Failures throw (general kind) and leave
// no task folder. The two files are written and synced side by side on `workers`, when
// given.
std::string write_history_task_png(const std::string& preview_png, const TaskMetadata& metadata,
                                   const std::string& history_folder, const Clock& clock,
                                   raster::RowWorkers* workers = nullptr);

// Removes the temporary files that a write cut short by the end of the process (a kill, a
// power cut) left in the task folders of `history_folder`; start-up calls it before any
// print runs. Links are not followed, and nothing that cannot be removed stops the start.
void remove_partial_files(const std::string& history_folder);

}  // namespace labeld::renderer
