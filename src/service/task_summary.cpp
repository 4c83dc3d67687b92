#include "service/task_summary.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

#include "core/text_form.hpp"
#include "core/utf8.hpp"
#include "service/task_record.hpp"

namespace labeld::service {
namespace {

// The iterative parser keeps the call stack flat whatever the nesting. Numbers arrive as
// text: the few that are kept are read by the service's own parser, the rest are only
// checked for their form, never converted.
constexpr unsigned PARSE_FLAGS = rapidjson::kParseIterativeFlag | rapidjson::kParseNanAndInfFlag |
                                 rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;

constexpr std::size_t READ_BUFFER_BYTES = 64 * 1024;

enum class Member { unused, shown, elements };

Member member_named(std::string_view name) {
  for (const std::string_view shown :
       {"timestamp", "job_type", "label_width_mm", "label_height_mm", "copies", "pages", "image_path"}) {
    if (name == shown) return Member::shown;
  }
  return name == "elements" ? Member::elements : Member::unused;
}

// Follows the record's events by nesting level: 1 is the record's own members, 2 the
// entries of a member's list or object; deeper events are only counted as levels.
class SummaryHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, SummaryHandler> {
 public:
  explicit SummaryHandler(TaskSummary& summary) : summary_(summary), allocator_(summary.shown.GetAllocator()) {}

  bool holds_an_object() const { return holds_an_object_; }
  bool found_bytes_not_utf8() const { return not_utf8_; }
  bool went_too_deep() const { return too_deep_; }

  // Every event the reader may send is taken; any other would be a reader this class was
  // not written for.
  bool Default() { return false; }

  bool Null() { return scalar(JsonValue()); }
  bool Bool(bool value) { return scalar(JsonValue(value)); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (!keeps_next_value()) return scalar(JsonValue());
    const std::optional<JsonDocument> number = parse_json(std::string_view(text, length));
    return number && scalar(JsonValue(*number, allocator_));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (!utf8(text, length)) return false;
    return scalar(keeps_next_value() ? JsonValue(text, length, allocator_) : JsonValue());
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (!utf8(text, length)) return false;
    if (depth_ == 1) {
      member_ = member_named({text, length});
      if (member_ == Member::shown) name_.assign(text, length);
    } else if (depth_ == 2 && standing_in_ && !has_first_) {
      first_name_.assign(text, length);
    }
    return true;
  }
  bool StartObject() { return start(rapidjson::kObjectType); }
  bool EndObject(rapidjson::SizeType) { return end(); }
  bool StartArray() { return start(rapidjson::kArrayType); }
  bool EndArray(rapidjson::SizeType) { return end(); }

 private:
  // Only a value that is kept is copied or converted: a shown member's own value, or the
  // first entry of its list or object.
  bool keeps_next_value() const {
    return (depth_ == 1 && member_ == Member::shown) || (depth_ == 2 && standing_in_ && !has_first_);
  }

  bool utf8(const char* text, rapidjson::SizeType length) {
    not_utf8_ = !is_valid_utf8(std::string_view(text, length));
    return !not_utf8_;
  }

  // A value standing at the current level: a scalar, or the stand-in of a list or object.
  bool scalar(JsonValue value) {
    if (depth_ == 1) {
      if (member_ == Member::shown) keep(std::move(value));
      if (member_ == Member::elements) summary_.element_count.reset();
    } else if (depth_ == 2) {
      entry(std::move(value));
    }
    return true;
  }

  void entry(JsonValue value) {
    if (counting_) ++count_;
    if (standing_in_ && !has_first_) {
      first_ = std::move(value);
      has_first_ = true;
    }
  }

  bool start(rapidjson::Type kind) {
    if (depth_ == 0) holds_an_object_ = kind == rapidjson::kObjectType;
    if (depth_ == 1) {
      standing_in_ = member_ == Member::shown;
      stand_in_kind_ = kind;
      has_first_ = false;
      counting_ = member_ == Member::elements && kind == rapidjson::kArrayType;
      count_ = 0;
      if (member_ == Member::elements && !counting_) summary_.element_count.reset();
    }
    if (depth_ == 2) entry(JsonValue(rapidjson::kObjectType));
    too_deep_ = ++depth_ > MAX_JSON_DEPTH;
    return !too_deep_;
  }

  bool end() {
    --depth_;
    if (depth_ != 1) return true;
    if (standing_in_) {
      JsonValue stand_in(stand_in_kind_);
      if (has_first_ && stand_in_kind_ == rapidjson::kArrayType) stand_in.PushBack(first_, allocator_);
      if (has_first_ && stand_in_kind_ == rapidjson::kObjectType) {
        stand_in.AddMember(JsonValue(first_name_.data(), static_cast<rapidjson::SizeType>(first_name_.size()),
                                     allocator_),
                           first_, allocator_);
      }
      keep(std::move(stand_in));
      standing_in_ = false;
    }
    if (counting_) summary_.element_count = count_;
    counting_ = false;
    return true;
  }

  // A key given twice keeps its first place and its last value, as the service's parser
  // reads it.
  void keep(JsonValue value) {
    JsonDocument& shown = summary_.shown;
    const auto found = shown.FindMember(name_.c_str());
    if (found != shown.MemberEnd()) {
      found->value = value;
      return;
    }
    shown.AddMember(JsonValue(name_.data(), static_cast<rapidjson::SizeType>(name_.size()), allocator_), value,
                    allocator_);
  }

  TaskSummary& summary_;
  JsonDocument::AllocatorType& allocator_;
  std::size_t depth_ = 0;
  bool holds_an_object_ = false;
  bool not_utf8_ = false;
  bool too_deep_ = false;

  Member member_ = Member::unused;
  std::string name_;
  bool standing_in_ = false;
  rapidjson::Type stand_in_kind_ = rapidjson::kArrayType;
  bool has_first_ = false;
  std::string first_name_;
  JsonValue first_;
  bool counting_ = false;
  std::size_t count_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

TaskSummary read_task_summary(const std::filesystem::path& path) {
  const std::string shown_path = path.string();
  const auto failure = [&](const std::string& what) { return std::runtime_error(shown_path + " " + what); };

  // Non-blocking, so that a FIFO in the record's place does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw std::runtime_error("cannot read " + shown_path);
  const std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "rb"));
  if (!file) {
    ::close(fd);
    throw std::runtime_error("cannot read " + shown_path);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw std::runtime_error("cannot read " + shown_path);
  if (!S_ISREG(status.st_mode)) throw failure("is not a regular file");
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size > MAX_TASK_RECORD_BYTES) throw failure("holds more than " + integer_text(MAX_TASK_RECORD_BYTES) + " bytes");
  char start[3] = {};
  if (::pread(fd, start, sizeof start, 0) == 3 && std::string_view(start, 3) == "\xEF\xBB\xBF") {
    throw failure("begins with a byte-order mark");
  }

  TaskSummary summary;
  SummaryHandler handler(summary);
  std::vector<char> buffer(READ_BUFFER_BYTES);
  rapidjson::FileReadStream stream(file.get(), buffer.data(), buffer.size());
  rapidjson::Reader reader;
  const rapidjson::ParseResult parsed = reader.Parse<PARSE_FLAGS>(stream, handler);
  if (std::ferror(file.get())) throw std::runtime_error("cannot read " + shown_path);
  if (stream.Tell() > MAX_TASK_RECORD_BYTES) {
    throw failure("holds more than " + integer_text(MAX_TASK_RECORD_BYTES) + " bytes");
  }
  if (parsed.IsError()) {
    if (parsed.Code() == rapidjson::kParseErrorDocumentEmpty) throw failure("is empty");
    if (handler.found_bytes_not_utf8() || parsed.Code() == rapidjson::kParseErrorStringInvalidEncoding) {
      throw failure("is not UTF-8");
    }
    if (handler.went_too_deep()) throw failure("is nested more than " + integer_text(MAX_JSON_DEPTH) + " levels deep");
    throw failure("is not JSON: it is cut short or damaged at byte " + integer_text(parsed.Offset()));
  }
  // The stream ends at the first NUL byte; JSON has no place for one.
  if (stream.Tell() != size) throw failure("is not JSON: it is damaged at byte " + integer_text(stream.Tell()));
  if (!handler.holds_an_object()) throw failure("does not hold a JSON object");
  return summary;
}

}  // namespace labeld::service
