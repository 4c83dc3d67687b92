/*
 * Checks PrintJobQueue. Items leave in the order they were put, and the nullopt stop signal stays
 * distinct from empty jobs. A byte bound is enforced through QueueRoom reservations, whose room
 * comes back when a reservation goes unused or its job is taken or dropped. unfinished counts
 * waiting and taken items and falls only on mark_done. take blocks while the queue is empty, and
 * jobs from concurrent producers all arrive, each producer's in its own order.
 */
#include "print_queue/printer_queue.hpp"

#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace labeld::print_queue {
namespace {

TEST(PrintJobQueueTest, ItemsLeaveInPutOrderAndTheStopSignalDiffersFromAnEmptyJob) {
  PrintJobQueue queue;
  // An empty PrintJob and a job with empty command_bytes must never equal nullopt. The two-byte
  // string keeps its NUL because its length is given explicitly.
  const std::vector<QueueItem> items = {
      PrintJob{},
      std::nullopt,
      PrintJob{.command_bytes = "", .job_type = std::string(WYSIWYG_PRINT)},
      PrintJob{.command_bytes = std::string("\x00\xff", 2), .job_type = std::string(WYSIWYG_PRINT)},
      PrintJob{.image_path = "static/uploads/a.png"},
  };
  for (const QueueItem& item : items) queue.put(item);

  for (const QueueItem& expected : items) {
    const QueueItem taken = queue.take();
    // has_value is compared first, so a job that came back as the stop signal, or the reverse, is
    // reported plainly before the full comparison.
    ASSERT_EQ(taken.has_value(), expected.has_value());
    EXPECT_EQ(taken, expected);
  }
}

PrintJob job_of(std::size_t bytes) { return PrintJob{std::string(bytes, 'x'), std::string(WYSIWYG_PRINT), {}}; }

// Room is kept from before a print writes its history task, so a full queue must refuse at
// the reservation, and room that was never used, or whose job the printer took, comes back.
TEST(PrintJobQueueTest, HoldsProgramsOnlyUpToItsBound) {
  PrintJobQueue queue(100);
  // The room is reserved before the put and moved into it, so the queue now holds 60 of its 100
  // bytes.
  QueueRoom room = queue.reserve(60);
  queue.put(job_of(60), std::move(room));
  try {
    // 60 + 41 = 101 exceeds 100, so the reservation itself throws, before any put.
    queue.reserve(41);
    ADD_FAILURE() << "41 bytes fitted beside 60 in a queue of 100";
  } catch (const std::runtime_error& full) {
    EXPECT_EQ(std::string(full.what()),
              "the print queue is full: the jobs waiting for the printer hold 60 of the 100 bytes it may hold, too few "
              "are left for this job of 41 bytes; is the printer taking jobs?");
  }
  { const QueueRoom unused = queue.reserve(40); }
  // The 40 bytes reserved just above came back when that unused QueueRoom was destroyed, so 40 fit
  // again beside the 60.
  QueueRoom again = queue.reserve(40);

  // Taking the 60-byte job frees its room, so with only the 40-byte job queued, 60 more bytes fit
  // and 61 do not.
  EXPECT_EQ(queue.take(), QueueItem(job_of(60)));
  queue.put(job_of(40), std::move(again));
  EXPECT_NO_THROW(queue.reserve(60));
  EXPECT_THROW(queue.reserve(61), std::runtime_error);

  // reserve(60) above kept nothing, because its room was destroyed at once. Dropping the one
  // queued job returns its 40 bytes, so all 100 fit.
  EXPECT_EQ(queue.drop_waiting(), 1u);
  EXPECT_NO_THROW(queue.reserve(100)) << "dropped jobs still held their room";
}

TEST(PrintJobQueueTest, UnfinishedCountsWaitingAndTakenItemsUntilMarkedDone) {
  PrintJobQueue queue;
  queue.put(PrintJob{});
  queue.put(PrintJob{});
  queue.put(std::nullopt);
  EXPECT_EQ(queue.unfinished(), 3u);

  queue.take();
  // take alone leaves the count at 3; only mark_done lowers it.
  EXPECT_EQ(queue.unfinished(), 3u);
  queue.mark_done();
  EXPECT_EQ(queue.unfinished(), 2u);

  // The two items left are still waiting and none of them is taken, so mark_done has nothing to
  // finish; it throws and leaves the count unchanged.
  EXPECT_THROW(queue.mark_done(), std::logic_error) << "nothing taken is left to finish";
  EXPECT_EQ(queue.unfinished(), 2u);

  queue.take();
  queue.take();  // the stop signal: taken, never marked done
  queue.mark_done();
  // Both remaining items were taken but only one was marked done, so the taken stop signal keeps
  // the count at 1.
  EXPECT_EQ(queue.unfinished(), 1u);
}

TEST(PrintJobQueueTest, TakeOnAnEmptyQueueWaitsForTheNextPut) {
  PrintJobQueue queue;
  // take runs on its own thread because it blocks on an empty queue.
  auto taken = std::async(std::launch::async, [&] { return queue.take(); });
  // Returning early would hand out something that looks like the stop signal.
  EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  const PrintJob job{.command_bytes = "PRINT 1\r\n", .job_type = std::string(WYSIWYG_PRINT)};
  queue.put(job);
  EXPECT_EQ(taken.get(), QueueItem(job));
}

TEST(PrintJobQueueTest, ConcurrentProducersLoseNothingAndKeepTheirOwnOrder) {
  constexpr int PRODUCERS = 8;
  constexpr int JOBS_EACH = 500;
  PrintJobQueue queue;
  std::vector<std::thread> producers;
  for (int p = 0; p < PRODUCERS; ++p) {
    // Each producer tags its jobs with its number in job_type and a running index in image_path,
    // so the consumer can tell which producer sent a job and in what place.
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < JOBS_EACH; ++i) {
        queue.put(PrintJob{.job_type = std::to_string(p), .image_path = std::to_string(i)});
      }
    });
  }

  std::vector<int> next_of_producer(PRODUCERS, 0);
  for (int n = 0; n < PRODUCERS * JOBS_EACH; ++n) {
    const QueueItem item = queue.take();
    ASSERT_TRUE(item.has_value());
    const int producer = std::stoi(*item->job_type);
    // Jobs from different producers may interleave, but each producer's indices must arrive as 0,
    // 1, 2 and so on, with no gap.
    EXPECT_EQ(std::stoi(*item->image_path), next_of_producer[producer]++);
    queue.mark_done();
  }
  for (std::thread& producer : producers) producer.join();

  EXPECT_EQ(next_of_producer, std::vector<int>(PRODUCERS, JOBS_EACH));
  // Every item taken was marked done, so nothing is left unfinished.
  EXPECT_EQ(queue.unfinished(), 0u);
}

}  // namespace
}  // namespace labeld::print_queue
