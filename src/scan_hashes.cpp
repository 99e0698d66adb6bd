#include "scan_hashes.h"

#include <algorithm>

#include "scan.h"

namespace velmar {

fileHashes::fileHashes(std::vector<const localFile*> files)
    : files_(std::move(files)), order_(files_.size()), progress_(new fileProgress[files_.size()]) {
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
}

std::vector<Result<std::string>> fileHashes::Run(const WorkerPool& pool, const std::function<void()>& tick) {
  // One worker keeps the given order: there is nobody to finish alone.
  if (pool.size() > 1) {
    std::stable_sort(order_.begin(), order_.end(),
                     [this](size_t a, size_t b) { return files_[a]->Size > files_[b]->Size; });
  }
  std::vector<Result<std::string>> out(files_.size());
  pool.ForEach(
      order_.size(),
      [&](const WorkerPool::worker& w, size_t k) {
        const size_t i = order_[k];
        fileProgress& p = progress_[i];
        p.state = kRunning;
        started_.fetch_add(1);
        out[i] = hashFileCounted(*files_[i], [&](int64_t n) {
          p.done.fetch_add(n, std::memory_order_relaxed);
          done_.fetch_add(n, std::memory_order_relaxed);
          w.Beat();
        });
        p.state = kFinished;
      },
      tick);
  return out;
}

std::optional<size_t> fileHashes::Latest() const {
  const size_t started = started_.load();
  if (started == 0) return std::nullopt;
  return order_[started - 1];
}

std::optional<size_t> fileHashes::Oldest() {
  while (oldestFrom_ < order_.size() && Finished(order_[oldestFrom_])) ++oldestFrom_;
  for (size_t k = oldestFrom_; k < order_.size(); ++k) {
    const uint8_t s = progress_[order_[k]].state.load();
    if (s == kRunning) return order_[k];
    if (s == kWaiting) break;  // files are handed out in this order, so none later has started
  }
  return std::nullopt;
}

}  // namespace velmar
