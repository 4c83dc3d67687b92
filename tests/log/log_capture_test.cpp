/*
 * Checks the test-side log capture and the per-thread hold. A capture records each record's level
 * and message, with a failure's description kept as a third field, and it receives records from
 * any thread only between its construction and its destruction. wait_for blocks until a count of
 * records has arrived, or it returns false once its time-out passes. A Hold diverts the calling
 * thread's records into a HeldRecords, and write() later replays them into the outputs once, in
 * the order they were made.
 */
#include "support/log_capture.hpp"

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/log.hpp"

namespace labeld::log {
namespace {

TEST(LogCaptureTest, KeepsRecordsOfEveryLevelWithTheFailureApart) {
  testing_support::LogCapture capture;
  info("正在启动打印工作线程...");
  warning("收到未知类型的打印任务: label");
  error("WYSIWYG 打印任务缺少 'command_bytes'。");
  // The failure's type and text are not added to the message; they come back as the record's third
  // field, as two indented lines.
  error_with_failure("❌ 打印任务处理中发生未预期错误: boom", std::runtime_error("boom"));

  const std::vector<Record> expected = {
      {Level::info, "正在启动打印工作线程..."},
      {Level::warning, "收到未知类型的打印任务: label"},
      {Level::error, "WYSIWYG 打印任务缺少 'command_bytes'。"},
      {Level::error, "❌ 打印任务处理中发生未预期错误: boom",
       "    failure type: std::runtime_error\n    failure text: boom"},
  };
  EXPECT_EQ(capture.records(), expected);
}

TEST(LogCaptureTest, SeesOtherThreadsOnlyWhileItLives) {
  // The outer capture lives on the heap so that it can be destroyed partway through the test, and
  // the record logged after that proves nothing reaches it.
  auto outer = std::make_unique<testing_support::LogCapture>();
  {
    testing_support::LogCapture inner;
    std::thread([] { info("from another thread"); }).join();
    ASSERT_TRUE(inner.wait_for(1));
    // The same record also reaches outer, which is checked below: two live captures each receive
    // every record.
    EXPECT_EQ(inner.records(), (std::vector<Record>{{Level::info, "from another thread"}}));
  }
  info("after the inner capture ended");

  EXPECT_EQ(outer->records(), (std::vector<Record>{{Level::info, "from another thread"},
                                                   {Level::info, "after the inner capture ended"}}));
  outer.reset();
  info("nobody listens");  // must not reach a destroyed capture
}

TEST(LogCaptureTest, WaitForGivesUpWhenTooFewRecordsArrive) {
  testing_support::LogCapture capture;
  info("only one");
  // Only one of the two records arrives, so wait_for must return false once the 20 ms pass instead
  // of blocking.
  EXPECT_FALSE(capture.wait_for(2, std::chrono::milliseconds(20)));
}

// Held records reach the outputs only when written, in the order made, failures
// included; a nested hold takes its own thread's records until it ends, and other threads
// are never held.
TEST(LogHoldTest, KeepsThisThreadsRecordsUntilWritten) {
  testing_support::LogCapture capture;
  HeldRecords outer_held;
  HeldRecords inner_held;
  {
    // This thread's records go to outer_held from here on; the nested inner hold takes them until
    // it ends, and then outer_held takes them again.
    const Hold outer(outer_held);
    info("first");
    {
      const Hold inner(inner_held);
      warning("inner");
    }
    error_with_failure("second", std::runtime_error("boom"));
    // The other thread's record is not held, so it reaches the capture at once, ahead of
    // everything held here.
    std::thread([] { info("another thread"); }).join();
  }
  info("after the hold");
  EXPECT_EQ(capture.records(), (std::vector<Record>{{Level::info, "another thread"}, {Level::info, "after the hold"}}));

  // outer_held is written first, so 'first' and 'second' land before 'inner', even though 'inner'
  // was made between them.
  outer_held.write();
  inner_held.write();
  outer_held.write();  // written once only
  EXPECT_EQ(capture.records(),
            (std::vector<Record>{
                {Level::info, "another thread"},
                {Level::info, "after the hold"},
                {Level::info, "first"},
                {Level::error, "second", "    failure type: std::runtime_error\n    failure text: boom"},
                {Level::warning, "inner"},
            }));
}

}  // namespace
}  // namespace labeld::log
