/*
 * Checks how the worker count is chosen and what ForEach promises: each item runs once, ticks stay
 * on the calling thread, the start hook comes before the tasks, and a failure ends the run. Tasks
 * count through atomics, since they may run on several threads at once, and the counts are judged
 * after ForEach has returned or thrown. The one-worker cases take the path without threads.
 */
#include "util/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_util.h"

namespace velmar {
namespace {

VELMAR_THREADED_SUITES(WorkerPool);

TEST(WorkerCount, SettingOrTheMachinesCores) {
  struct Case {
    const char* setting;
    unsigned cores;
    int want;
  };
  // Without a usable setting 32 cores are capped at 16 and unknown cores give 1; 64 is the last
  // setting accepted, 65 falls back to the cores. The long row of 9s is given up at its third
  // digit, when n is already 99.
  for (const Case& c : {
           Case{"", 4, 4},
           Case{"", 32, 16},
           Case{"", 0, 1},
           Case{"1", 16, 1},
           Case{"7", 2, 7},
           Case{"64", 2, 64},
           Case{"65", 2, 2},
           Case{"0", 2, 2},
           Case{"-1", 2, 2},
           Case{"2x", 2, 2},
           Case{" 3", 2, 2},
           Case{"99999999999999999999", 2, 2},
       }) {
    EXPECT_EQ(WorkerCount(c.setting, c.cores), c.want) << "\"" << c.setting << "\", " << c.cores << " cores";
  }
}

TEST(WorkerPool, RunsEveryTaskOnce) {
  for (int workers : {1, 2, 7}) {
    // 0 items must run nothing, and 1 or 3 items are fewer than 7 workers, so fewer threads are
    // started.
    for (size_t items : {size_t{0}, size_t{1}, size_t{3}, size_t{1000}}) {
      SCOPED_TRACE(::testing::Message() << workers << " workers, " << items << " items");
      const WorkerPool pool(workers);
      std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[items]());
      std::atomic<bool> badWorker{false};
      pool.ForEach(
          items,
          [&](const WorkerPool::worker& w, size_t i) {
            if (w.id < 0 || w.id >= pool.size()) badWorker = true;
            ++runs[i];
          },
          [] {});
      EXPECT_FALSE(badWorker);
      for (size_t i = 0; i < items; ++i) ASSERT_EQ(runs[i].load(), 1) << "item " << i;
    }
  }
}

// The progress display is only ever touched from the thread that owns it.
TEST(WorkerPool, TicksOnTheCallingThreadOnly) {
  for (int workers : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers");
    const std::thread::id caller = std::this_thread::get_id();
    // Atomic because tasks on several workers raise it; the tick's own counters are plain, as tick
    // is to run on the calling thread alone.
    std::atomic<int> finished{0};
    int ticks = 0, seenAtLastTick = -1;
    bool elsewhere = false;
    WorkerPool(workers).ForEach(
        50,
        [&](const WorkerPool::worker& w, size_t) {
          w.Beat();
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          ++finished;
        },
        [&] {
          elsewhere = elsewhere || std::this_thread::get_id() != caller;
          ++ticks;
          seenAtLastTick = finished.load();
        });
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(seenAtLastTick, 50) << "the last tick comes after every task";
    // One worker ticks at each beat and after each item, so progress moves entry by entry.
    if (workers == 1) {
      // 50 beats, 50 ticks after the items and the closing one make 101. With three workers the
      // number depends on timing.
      EXPECT_EQ(ticks, 50 * 2 + 1);
    }
  }
}

// What a pool's threads must do before any work (lower their priority) is done on each
// thread it starts, and never on the calling thread, which keeps its own.
TEST(WorkerPool, ThreadStartRunsFirstOnEveryStartedThreadOnly) {
  // Each thread has its own copy, so a task sees whether the hook ran on its very thread, and the
  // caller's copy must stay false.
  static thread_local bool started = false;
  struct Case {
    int workers;
    int wantStarts;
  };
  for (const Case& c : {Case{1, 0}, Case{3, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.workers << " workers");
    std::atomic<int> starts{0}, unstartedTasks{0};
    const WorkerPool pool = WorkerPool(c.workers).OnThreadStart([&] {
      started = true;
      ++starts;
    });
    pool.ForEach(
        60,
        [&](const WorkerPool::worker&, size_t) {
          if (!started) ++unstartedTasks;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [] {});
    EXPECT_EQ(starts.load(), c.wantStarts);
    // With one worker the calling thread does all 60 tasks, and the hook hasn't run there.
    EXPECT_EQ(unstartedTasks.load(), c.workers == 1 ? 60 : 0);
    EXPECT_FALSE(started) << "the calling thread ran it";
  }
}

TEST(WorkerPool, AFailedTaskStopsTheHandOutAndIsThrownAfterTheOthersEnd) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers");
    std::atomic<int> running{0}, started{0};
    std::atomic<int> runningAtThrow{-1};
    try {
      WorkerPool(workers).ForEach(
          100000,
          [&](const WorkerPool::worker&, size_t i) {
            ++running;
            ++started;
            if (i == 10) {
              // The throw skips the decrement at the end, so the count is lowered here first.
              --running;
              throw std::runtime_error("item 10 failed");
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            --running;
          },
          [] {});
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 10 failed");
      // Read as the exception arrives: 0 shows that no task was still running then.
      runningAtThrow = running.load();
    }
    EXPECT_EQ(runningAtThrow.load(), 0);
    // One worker starts exactly 11 tasks, items 0 to 10. Four may start some more before they see
    // the stop, so the limit is loose but far below 100000.
    EXPECT_LT(started.load(), 1000);
  }
}

}  // namespace
}  // namespace velmar
