// Many files hashed at once on the workers, with the progress shown by the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scan_map.h"
#include "util/error.h"
#include "util/read_ahead.h"
#include "util/worker_pool.h"

namespace velmar {

// Hashes the files, several at once. The pool's readers read them ahead of the workers,
// each file front to back and the files one after another in the order they are handed
// out, so that a disk that seeks is read as it is fastest whatever the number of
// workers. With several workers the largest start first, so that a big archive does not
// finish last alone.
class fileHashes {
 public:
  // The files are hashed on `pool`, in the order it sets (see Order).
  fileHashes(std::vector<const localFile*> files, const WorkerPool& pool);

  // Every file's hashFile result, at its position in the list. `tick` runs on the
  // calling thread only, every few tens of milliseconds and whenever one worker runs
  // everything after each block; it reads the state below. Call once.
  std::vector<Result<std::string>> Run(const std::function<void()>& tick);

  // The positions of the files in the order they are handed out and read.
  const std::vector<size_t>& Order() const { return order_; }
  // Waits at most `most` until the file at position i has been hashed through its first
  // `bytes` or will be no further (it is finished or failed, or Run has ended); whether
  // it has. Any thread may wait, before Run starts too.
  bool WaitFor(size_t i, int64_t bytes, std::chrono::milliseconds most) const;
  const std::vector<const localFile*>& files() const { return files_; }
  // Bytes hashed so far, of all files and of the file at position i.
  int64_t Done() const { return done_.load(std::memory_order_relaxed); }
  int64_t Done(size_t i) const { return progress_[i].done.load(std::memory_order_relaxed); }
  bool Finished(size_t i) const { return progress_[i].state.load() == kFinished; }
  // The position of the earliest started file that is still being hashed, if any.
  std::optional<size_t> Oldest();
  // The position of the file started last, if any has started.
  std::optional<size_t> Latest() const;
  // The position of the earliest file a reader is reading now, if any.
  std::optional<size_t> Reading() const;

 private:
  enum : uint8_t { kWaiting, kRunning, kFinished };
  struct fileProgress {
    std::atomic<int64_t> done{0};
    std::atomic<uint8_t> state{kWaiting};
  };

  bool hashedThrough(size_t i, int64_t bytes) const;
  void moved();

  std::vector<const localFile*> files_;
  WorkerPool pool_;
  std::vector<size_t> order_;  // positions in the order they are handed out
  std::unique_ptr<fileProgress[]> progress_;
  std::atomic<int64_t> done_{0};
  std::atomic<size_t> started_{0};    // how many files of order_ were handed out
  size_t oldestFrom_ = 0;             // index into order_ before which every file has finished
  const ReadAhead* ahead_ = nullptr;  // while Run reads
  std::atomic<bool> over_{false};     // Run has ended
  mutable std::mutex movedMu_;        // with moved_, wakes WaitFor
  mutable std::condition_variable moved_;
};

}  // namespace velmar
