#include "service/task_record.hpp"

#include <stdexcept>

#include "core/utf8.hpp"
#include "service/file_bytes.hpp"

namespace labeld::service {

JsonDocument read_task_record(const std::filesystem::path& path) {
  const std::string text = read_file_bytes(path, MAX_TASK_RECORD_BYTES);
  if (text.starts_with("\xEF\xBB\xBF")) throw std::runtime_error(path.string() + " begins with a byte-order mark");
  // The parser takes only UTF-8, in strings and between them, so a record it reads is
  // UTF-8 throughout; the text is checked on its own only to name what is wrong.
  auto record = parse_json(text);
  if (!record) {
    throw std::runtime_error(path.string() + (is_valid_utf8(text) ? " is not JSON" : " is not UTF-8"));
  }
  if (!record->IsObject()) throw std::runtime_error(path.string() + " does not hold a JSON object");
  return std::move(*record);
}

}  // namespace labeld::service
