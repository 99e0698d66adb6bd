// A fixed number of worker threads that share out the items of one piece of work, and
// the rule that picks that number.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

namespace velmar {

// Machines with more cores than this rarely read faster; more workers would only add
// memory, since each holds its own buffers.
inline constexpr int kMaxMachineWorkers = 16;
// The most a setting may ask for; tests ask for odd numbers above the cores on purpose.
inline constexpr int kMaxSetWorkers = 64;

// The number of workers: `setting` when it is a whole number from 1 to kMaxSetWorkers,
// else the machine's `cores` capped at kMaxMachineWorkers (1 when the cores are unknown).
int WorkerCount(std::string_view setting, unsigned cores);

class WorkerPool {
 public:
  // What a task learns about the worker that runs it.
  struct worker {
    int id;  // 0 to size() - 1; a task may keep state per worker under it
    // Lets the calling thread's tick run now when the task runs on that thread, as with
    // one worker; on worker threads it does nothing, the calling thread ticks by itself.
    void Beat() const {
      if (tick != nullptr) (*tick)();
    }
    const std::function<void()>* tick;
  };
  using task = std::function<void(const worker&, size_t item)>;

  // `readers`: how many threads read the disk ahead of the workers (see ReadAhead);
  // one for a disk that seeks.
  explicit WorkerPool(int workers, int readers = 1)
      : workers_(workers < 1 ? 1 : workers), readers_(readers < 1 ? 1 : readers) {}

  int size() const { return workers_; }
  int readers() const { return readers_; }

  // The same pool, whose threads first run `start`: its workers, and the readers of a
  // ReadAhead made for it. The calling thread, which works alone with one worker, does
  // not run it.
  WorkerPool OnThreadStart(std::function<void()> start) const {
    WorkerPool p = *this;
    p.threadStart_ = std::move(start);
    return p;
  }
  const std::function<void()>& threadStart() const { return threadStart_; }

  // Calls run once for every item of [0, items), the items taken in ascending order by
  // whichever worker is free. Meanwhile the calling thread calls tick every few tens of
  // milliseconds, and once more at the end. With one worker, or one item, everything
  // runs on the calling thread and tick comes after each item and at each Beat. An
  // exception in a task stops the hand-out and is thrown again here after all workers
  // have stopped.
  void ForEach(size_t items, const task& run, const std::function<void()>& tick) const;

 private:
  void runHere(size_t items, const task& run, const std::function<void()>& tick) const;
  int workers_;
  int readers_;
  std::function<void()> threadStart_;
};

}  // namespace velmar
