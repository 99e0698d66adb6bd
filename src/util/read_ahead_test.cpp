#include "util/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"
#include "util/worker_pool.h"

namespace velmar {
namespace {

VELMAR_THREADED_SUITES(ReadAhead);

// Set on the threads that ran a pool's threadStart.
thread_local bool tStarted = false;

// Stream i holds `sizes[i]` bytes of a pattern that tells streams and offsets apart;
// the one at `failAt` (if any) fails after its first block.
struct fakeStreams {
  std::vector<size_t> sizes;
  size_t failAt = SIZE_MAX;
  std::chrono::milliseconds readTime{0};  // what each read takes, as a disk would
  size_t readSize = SIZE_MAX;             // the most one read gives
  std::atomic<int> open{0};               // sources alive now
  std::mutex mu;
  std::vector<size_t> readOrder;       // the stream of each read, in the order they were made
  std::atomic<int> unstartedReads{0};  // reads on a thread that did not run threadStart

  static char byteOf(size_t stream, size_t offset) { return static_cast<char>(stream * 31 + offset / 7); }

  class source : public ReadAhead::source {
   public:
    source(fakeStreams& all, size_t stream) : all_(all), stream_(stream) { ++all_.open; }
    ~source() override { --all_.open; }
    Result<size_t> Read(char* buf, size_t cap) override {
      if (stream_ == all_.failAt && at_ > 0) return Error::New("bad sector");
      std::this_thread::sleep_for(all_.readTime);
      if (!tStarted) ++all_.unstartedReads;
      {
        const std::lock_guard<std::mutex> lock(all_.mu);
        all_.readOrder.push_back(stream_);
      }
      const size_t n = std::min({cap, all_.readSize, all_.sizes[stream_] - at_});
      for (size_t i = 0; i < n; ++i) buf[i] = byteOf(stream_, at_ + i);
      at_ += n;
      return n;
    }

   private:
    fakeStreams& all_;
    size_t stream_;
    size_t at_ = 0;
  };

  ReadAhead::opener Opener() {
    return [this](size_t s) { return Result<std::unique_ptr<ReadAhead::source>>(std::make_unique<source>(*this, s)); };
  }
};

// Every stream's bytes reach its consumer whole and in order, whatever the numbers of
// readers, consumers and buffers; a failure ends its stream with the error after the
// good blocks, and the other streams go on.
TEST(ReadAhead, EveryStreamArrivesWholeAndInOrder) {
  const size_t kBlock = kReadAheadBlock;
  struct testCase {
    int readers, workers;
    size_t buffers;
    std::vector<size_t> sizes;
    size_t failAt;
  };
  const std::vector<testCase> cases = {
      {1, 1, 2, {0, 1, kBlock, kBlock + 1, 3 * kBlock, 5}, SIZE_MAX},
      {1, 3, ReadAhead::buffersFor(3, 1), {3 * kBlock, 1, 1, 2 * kBlock + 9, 0, 17, kBlock}, SIZE_MAX},
      {4, 2, ReadAhead::buffersFor(2, 4), {2 * kBlock, 5, 4 * kBlock, 1, 1, 1, kBlock - 1, 3 * kBlock}, SIZE_MAX},
      {4, 7, 2, {kBlock + 3, kBlock, 2, 2 * kBlock, 0, 0, 9}, SIZE_MAX},
      {2, 3, ReadAhead::buffersFor(3, 2), {kBlock, 3 * kBlock, kBlock}, 1},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    const testCase& tc = cases[c];
    SCOPED_TRACE("case " + std::to_string(c));
    fakeStreams fake;
    fake.sizes = tc.sizes;
    fake.failAt = tc.failAt;
    std::vector<std::string> got(tc.sizes.size());
    std::vector<std::string> errors(tc.sizes.size());
    {
      ReadAhead ahead(tc.sizes.size(), fake.Opener(), tc.readers, tc.buffers);
      WorkerPool(tc.workers)
          .ForEach(
              tc.sizes.size(),
              [&](const WorkerPool::worker&, size_t s) {
                for (;;) {
                  const ReadAhead::block b = ahead.Next(s);
                  if (b.err) errors[s] = b.err.message();
                  if (b.size == 0) break;
                  got[s].append(b.data, b.size);
                }
                ahead.Finish(s);
              },
              [] {});
      EXPECT_FALSE(ahead.Reading().has_value());
    }
    EXPECT_EQ(fake.open.load(), 0);
    for (size_t s = 0; s < tc.sizes.size(); ++s) {
      SCOPED_TRACE("stream " + std::to_string(s));
      std::string want;
      const size_t good = s == tc.failAt ? std::min(tc.sizes[s], kBlock) : tc.sizes[s];
      for (size_t i = 0; i < good; ++i) want += fakeStreams::byteOf(s, i);
      EXPECT_EQ(got[s].size(), want.size());
      EXPECT_TRUE(got[s] == want);
      EXPECT_EQ(errors[s], s == tc.failAt ? "bad sector" : "");
    }
  }
}

// A consumer that stops early drops the rest of its stream; the readers neither hang on
// the buffers it held nor read it further, and every later stream still arrives.
TEST(ReadAhead, AStreamLeftEarlyIsDropped) {
  fakeStreams fake;
  fake.sizes = {8 * kReadAheadBlock, 2 * kReadAheadBlock, 3 * kReadAheadBlock, 1};
  std::vector<size_t> got(fake.sizes.size());
  {
    ReadAhead ahead(fake.sizes.size(), fake.Opener(), 1, 3);
    WorkerPool(2).ForEach(
        fake.sizes.size(),
        [&](const WorkerPool::worker&, size_t s) {
          for (ReadAhead::block b = ahead.Next(s); b.size > 0; b = ahead.Next(s)) {
            got[s] += b.size;
            if (s == 0) break;
          }
          ahead.Finish(s);
        },
        [] {});
  }
  EXPECT_EQ(got[0], kReadAheadBlock);
  for (size_t s = 1; s < fake.sizes.size(); ++s) EXPECT_EQ(got[s], fake.sizes[s]) << s;
}

// Made for a pool, the read-ahead has the pool's readers, and each of them runs the
// pool's threadStart before it reads.
TEST(ReadAhead, ReadersOfAPoolRunItsThreadStart) {
  fakeStreams fake;
  fake.sizes = {5 * kReadAheadBlock, 3, kReadAheadBlock + 1, 2 * kReadAheadBlock, 7};
  std::atomic<int> starts{0};
  const WorkerPool pool = WorkerPool(1, 3).OnThreadStart([&] {
    tStarted = true;
    ++starts;
  });
  std::vector<size_t> got(fake.sizes.size());
  {
    ReadAhead ahead(fake.sizes.size(), fake.Opener(), pool);
    pool.ForEach(
        fake.sizes.size(),
        [&](const WorkerPool::worker&, size_t s) {
          for (ReadAhead::block b = ahead.Next(s); b.size > 0; b = ahead.Next(s)) got[s] += b.size;
          ahead.Finish(s);
        },
        [] {});
  }
  EXPECT_EQ(got, fake.sizes);
  EXPECT_EQ(starts.load(), 3);
  EXPECT_EQ(fake.unstartedReads.load(), 0);
  EXPECT_FALSE(tStarted) << "the calling thread ran it";
}

// One reader, two workers: while the first stream's worker is far behind (its bytes come
// faster than it takes them, as from the system's cache), the reader feeds the worker
// that waits for the second stream instead of leaving it idle until the first is read.
// Small reads keep the reader fast in any build.
TEST(ReadAhead, AReaderAheadOfASlowWorkerFeedsTheNext) {
  fakeStreams fake;
  fake.readSize = 4096;
  fake.sizes = {24 * fake.readSize, 3 * fake.readSize};
  std::atomic<int> slowTaken{0};
  std::atomic<int> slowTakenWhenFastEnded{-1};
  {
    ReadAhead ahead(fake.sizes.size(), fake.Opener(), 1, ReadAhead::buffersFor(2, 1));
    WorkerPool(2).ForEach(
        fake.sizes.size(),
        [&](const WorkerPool::worker&, size_t s) {
          for (ReadAhead::block b = ahead.Next(s); b.size > 0; b = ahead.Next(s)) {
            if (s == 0) {
              ++slowTaken;
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
          }
          if (s == 1) slowTakenWhenFastEnded = slowTaken.load();
          ahead.Finish(s);
        },
        [] {});
  }
  EXPECT_GE(slowTakenWhenFastEnded.load(), 0);
  EXPECT_LT(slowTakenWhenFastEnded.load(), 12) << "the second stream waited for the first to be read";
}

// On a disk, slower than the workers, one reader reads the streams one after another,
// each to its end, however many workers wait: it never leaves a stream for another.
TEST(ReadAhead, ASlowDiskIsReadOneStreamAfterAnother) {
  fakeStreams fake;
  fake.sizes = {3 * kReadAheadBlock, 2 * kReadAheadBlock, 3 * kReadAheadBlock, 1};
  fake.readTime = std::chrono::milliseconds(30);
  {
    ReadAhead ahead(fake.sizes.size(), fake.Opener(), 1, ReadAhead::buffersFor(4, 1));
    WorkerPool(4).ForEach(
        fake.sizes.size(),
        [&](const WorkerPool::worker&, size_t s) {
          for (ReadAhead::block b = ahead.Next(s); b.size > 0; b = ahead.Next(s)) {
          }
          ahead.Finish(s);
        },
        [] {});
  }
  ASSERT_FALSE(fake.readOrder.empty());
  EXPECT_TRUE(std::is_sorted(fake.readOrder.begin(), fake.readOrder.end()))
      << "read order: " << testing::PrintToString(fake.readOrder);
}

}  // namespace
}  // namespace velmar
