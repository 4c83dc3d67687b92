/*
 * Provides the process-wide log. info, warning and error escape control characters and pass each
 * record to emit, which first diverts it into the thread's HeldRecords if a Hold is active.
 * Otherwise emit formats the record once, then, under one mutex, writes it to each sink in order
 * and hands it to the test tap. configure installs the file and standard-output sinks once. Until
 * then the sink list is empty, so records reach only the tap. standard_output takes the same
 * mutex, so printed blocks never interleave with records.
 */
#include "log/log.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "core/errors.hpp"
#include "core/text_form.hpp"
#include "log/log_format.hpp"

namespace labeld::log {
namespace {

// spdlog's own console sink ignores failed writes; this one reports them like the file does.
class StdoutSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  // formatter_ is the "%v" formatter set in configure, so `line` is the already formatted record.
  // A short write throws, and write_to reports the failure.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
      throw spdlog::spdlog_ex("cannot write to standard output", errno);
    }
  }

  void flush_() override {
    if (std::fflush(stdout) != 0) throw spdlog::spdlog_ex("cannot flush standard output", errno);
  }
};

// `mutex` guards `sinks` and `tap`, and it orders blocks from standard_output against records.
struct Outputs {
  std::mutex mutex;
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;  // the file, then standard output
  RecordTap tap = nullptr;
};

// Never destroyed: detached threads (the print worker, the camera) may still log while
// static objects are torn down at exit.
Outputs& outputs() {
  static Outputs* const instance = new Outputs();
  return *instance;
}

// Catching here lets emit go on to the next sink, and keeps an exception from leaving emit while
// the log's mutex is held.
void write_to(spdlog::sinks::sink& sink, const spdlog::details::log_msg& msg) {
  try {
    sink.log(msg);
    sink.flush();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "labeld: a log output could not take a record: %s\n", failure.what());
  }
}

// Null while no Hold is alive on this thread; each Hold saves the previous value and restores it
// when it ends.
thread_local HeldRecords* held_on_this_thread = nullptr;

// Held records leave before formatting and before the tap. They are formatted and tapped only when
// HeldRecords::write emits them again, stamped with that later time.
void emit(Level level, std::string_view message, std::string_view failure = {}) {
  if (detail::keep_if_held(level, message, failure)) return;
  // Indexed by the Level's value, in the order info, warning, error.
  static constexpr spdlog::level::level_enum SPDLOG_LEVELS[] = {spdlog::level::info, spdlog::level::warn,
                                                                spdlog::level::err};
  std::string with_failure;
  std::string_view payload = message;
  if (!failure.empty()) {
    // The failure text goes on the lines after the message: "msg\n    failure type: ...".
    with_failure.append(message).append("\n").append(failure);
    payload = with_failure;
  }
  const spdlog::details::log_msg msg(std::string_view{}, SPDLOG_LEVELS[static_cast<int>(level)], payload);
  // The record is formatted once, before the lock: busy threads then queue only for the
  // writes, which must stay in one order in both outputs.
  thread_local const std::unique_ptr<spdlog::formatter> formatter = make_record_formatter();
  spdlog::memory_buf_t line;
  formatter->format(msg, line);
  // A view of `line`, which must outlive the sink writes below.
  const spdlog::details::log_msg formatted(std::string_view{}, msg.level,
                                           spdlog::string_view_t(line.data(), line.size()));

  Outputs& out = outputs();
  std::lock_guard lock(out.mutex);
  for (const auto& sink : out.sinks) write_to(*sink, formatted);
  // The tap receives the message and failure separately, not the time-stamped line.
  if (out.tap != nullptr) out.tap(Record{level, std::string(message), std::string(failure)});
}

}  // namespace

void configure(const std::filesystem::path& file) {
  Outputs& out = outputs();
  std::lock_guard lock(out.mutex);
  // Checked under the lock, so concurrent calls install the sinks only once. A call that throws
  // leaves `sinks` empty, so a later call may try again.
  if (!out.sinks.empty()) return;

  std::shared_ptr<spdlog::sinks::sink> file_sink;
  try {
    // false: append to an existing file rather than truncate it.
    file_sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false);
  } catch (const spdlog::spdlog_ex& failure) {
    throw io_error(failure.what());
  }
  // Records reach the outputs already formatted.
  const auto as_given = [] {
    // Only the payload with an empty line ending, since the record formatter already ends every
    // line with "\n".
    return std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "");
  };
  file_sink->set_formatter(as_given());
  auto stdout_sink = std::make_shared<StdoutSink>();
  stdout_sink->set_formatter(as_given());
  out.sinks = {std::move(file_sink), std::move(stdout_sink)};
}

void info(std::string_view message) { emit(Level::info, with_controls_escaped(message)); }

void warning(std::string_view message) { emit(Level::warning, with_controls_escaped(message)); }

void error(std::string_view message) { emit(Level::error, with_controls_escaped(message)); }

void styled_info(std::string_view message) { emit(Level::info, message); }

void warning_with_failure(std::string_view message, const std::exception& failure) {
  emit(Level::warning, with_controls_escaped(message), describe_failure(failure));
}

void error_with_failure(std::string_view message, const std::exception& failure) {
  emit(Level::error, with_controls_escaped(message), describe_failure(failure));
}

void standard_output(std::string_view block) {
  Outputs& out = outputs();
  std::lock_guard lock(out.mutex);
  if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "labeld: standard output could not take a block of %zu bytes\n", block.size());
  }
}

// The message is stored already escaped, because info, warning and error escape before they call
// emit.
bool detail::keep_if_held(Level level, std::string_view message, std::string_view failure) {
  if (held_on_this_thread == nullptr) return false;
  held_on_this_thread->records_.push_back(Record{level, std::string(message), std::string(failure)});
  return true;
}

void HeldRecords::write() {
  // The list is emptied before emitting, so a record that a still-active Hold on this thread
  // diverts back lands in the fresh vector, not in the one being iterated.
  std::vector<Record> records = std::exchange(records_, {});
  for (const Record& record : records) emit(record.level, record.message, record.failure);
}

// Saving the previous pointer makes Holds nest. They must end in reverse order of creation on
// their thread, which scoped objects give.
Hold::Hold(HeldRecords& held) : previous_(std::exchange(held_on_this_thread, &held)) {}

Hold::~Hold() { held_on_this_thread = previous_; }

void set_record_tap(RecordTap tap) {
  Outputs& out = outputs();
  std::lock_guard lock(out.mutex);
  // Set under the lock, so a tap never changes in the middle of a record's delivery.
  out.tap = tap;
}

}  // namespace labeld::log
