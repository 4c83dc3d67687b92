/*
 * Builds the reply body as a JSON object of the two strings, passing each one's length explicitly.
 * The object is written by the sorted ASCII writer, and a trailing newline is added.
 */
#include "renderer/status_reply.hpp"

#include "core/json_writer.hpp"

namespace labeld::renderer {

std::string status_reply_body(const StatusReply& reply) {
  JsonDocument body(rapidjson::kObjectType);
  auto& allocator = body.GetAllocator();
  body.AddMember("status",
                 JsonValue(reply.status.data(), static_cast<rapidjson::SizeType>(reply.status.size()), allocator),
                 allocator);
  body.AddMember("message",
                 JsonValue(reply.message.data(), static_cast<rapidjson::SizeType>(reply.message.size()), allocator),
                 allocator);
  return write_json_ascii_sorted(body) + "\n";
}

}  // namespace labeld::renderer
