/*
 * Shares out items through one atomic counter, so each index goes to one worker and a slow item
 * leaves the others free to go on. The calling thread starts the workers, ticks until the guarded
 * count of running ones is zero, joins them and rethrows the first failure. With one worker or
 * item, or when no thread starts, it does the work itself.
 */
#include "util/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velmar {
namespace {

// Often enough for a progress display that updates every 120 ms.
constexpr auto kTickEvery = std::chrono::milliseconds(40);

// What the workers of one ForEach share.
struct handOut {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::condition_variable finished;
  int running = 0;             // guarded by mu
  std::exception_ptr failure;  // guarded by mu; the first one
};

void work(handOut& h, size_t items, const WorkerPool::task& run, const std::function<void()>& start, int id) {
  const WorkerPool::worker w{id, nullptr};
  std::exception_ptr failure;
  try {
    if (start) start();
    // A worker ends when it draws an index past the last item, so next may grow beyond items; one
    // that sees stop draws no more.
    for (size_t i; !h.stop.load(std::memory_order_relaxed) && (i = h.next.fetch_add(1)) < items;) run(w, i);
  } catch (...) {
    failure = std::current_exception();
    h.stop = true;
  }
  std::lock_guard<std::mutex> lock(h.mu);
  if (failure && !h.failure) h.failure = failure;
  --h.running;
  h.finished.notify_one();
}

}  // namespace

int WorkerCount(std::string_view setting, unsigned cores) {
  int n = 0;
  for (char c : setting) {
    // Testing n before it grows keeps it at most 64 * 10 + 9 = 649, so a long row of digits can't
    // overflow.
    if (c < '0' || c > '9' || n > kMaxSetWorkers) {
      n = 0;
      break;
    }
    n = n * 10 + (c - '0');
  }
  if (n >= 1 && n <= kMaxSetWorkers) return n;
  if (cores == 0) return 1;
  return static_cast<int>(std::min<unsigned>(cores, kMaxMachineWorkers));
}

void WorkerPool::runHere(size_t items, const task& run, const std::function<void()>& tick) const {
  const worker w{0, &tick};
  for (size_t i = 0; i < items; ++i) {
    run(w, i);
    tick();
  }
  tick();
}

void WorkerPool::ForEach(size_t items, const task& run, const std::function<void()>& tick) const {
  const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(workers_), items));
  if (n <= 1) return runHere(items, run, tick);
  handOut h;
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(n));
  for (int id = 0; id < n; ++id) {
    // Held until running is raised: a worker that ends at once must wait for mu before it lowers
    // the count.
    std::lock_guard<std::mutex> lock(h.mu);
    try {
      threads.emplace_back(work, std::ref(h), items, std::cref(run), std::cref(threadStart_), id);
      ++h.running;
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: those that started do all the work
    }
  }
  if (threads.empty()) return runHere(items, run, tick);
  {
    std::unique_lock<std::mutex> lock(h.mu);
    while (h.running > 0) {
      h.finished.wait_for(lock, kTickEvery);
      // The lock is free during tick, so a slow tick doesn't keep workers from signing off.
      lock.unlock();
      tick();
      lock.lock();
    }
  }
  for (std::thread& t : threads) t.join();
  tick();
  if (h.failure) std::rethrow_exception(h.failure);
}

}  // namespace velmar
