#include "renderer/status_reply.hpp"

#include <gtest/gtest.h>

namespace labeld::renderer {
namespace {

TEST(StatusReply, BodyIsSortedAsciiJsonEndedByLineFeed) {
  EXPECT_EQ(status_reply_body({STATUS_SUCCESS, "标签打印任务已成功发送到队列 (TSPL Mode)。", 200}),
            "{\"message\":\"\\u6807\\u7b7e\\u6253\\u5370\\u4efb\\u52a1\\u5df2\\u6210\\u529f\\u53d1\\u9001\\u5230"
            "\\u961f\\u5217 (TSPL Mode)\\u3002\",\"status\":\"success\"}\n");
  // Quotes and newlines are escaped too, and the status code (200, 500) does not appear in the
  // body.
  EXPECT_EQ(status_reply_body({STATUS_ERROR, "Server internal error: a \"b\"\n", 500}),
            "{\"message\":\"Server internal error: a \\\"b\\\"\\n\",\"status\":\"error\"}\n");
}

}  // namespace
}  // namespace labeld::renderer
