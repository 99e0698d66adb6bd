#include "scan_hashes.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/platform.h"
#include "scan.h"

namespace velmar {

fileHashes::fileHashes(std::vector<const localFile*> files, const WorkerPool& pool)
    : files_(std::move(files)), pool_(pool), order_(files_.size()), progress_(new fileProgress[files_.size()]) {
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  // One worker keeps the given order: there is nobody to finish alone.
  if (pool_.size() > 1) {
    std::stable_sort(order_.begin(), order_.end(),
                     [this](size_t a, size_t b) { return files_[a]->Size > files_[b]->Size; });
  }
}

namespace {

// A file read front to back, in blocks as full as the reads allow.
class fileSource : public ReadAhead::source {
 public:
  explicit fileSource(platform::File f) : f_(std::move(f)) {}
  Result<size_t> Read(char* buf, size_t cap) override {
    size_t got = 0;
    while (got < cap) {
      Result<size_t> n = f_.Read(buf + got, cap - got);
      if (!n.ok()) return n.err;
      if (n.value == 0) break;
      got += n.value;
    }
    return got;
  }

 private:
  platform::File f_;
};

Result<std::unique_ptr<ReadAhead::source>> openSource(const localFile& lf) {
  Result<platform::File> f = platform::File::Open(std::string(lf.Abs), scannedFolder(lf));
  if (!f.ok()) return f.err;
  f.value.AdviseSequential();
  return std::unique_ptr<ReadAhead::source>(std::make_unique<fileSource>(std::move(f.value)));
}

// The digest of one stream of the read-ahead, its blocks counted as they are hashed.
Result<std::string> digestOf(ReadAhead& ahead, size_t stream, const std::function<void(int64_t)>& counted) {
  if (Error err = platform::Sha256::Unavailable()) return err;
  platform::Sha256 sha;
  for (;;) {
    const ReadAhead::block b = ahead.Next(stream);
    if (b.err) return b.err;
    if (b.size == 0) return hexDigest(sha.Finish());
    sha.Update(b.data, b.size);
    counted(static_cast<int64_t>(b.size));
  }
}

}  // namespace

std::vector<Result<std::string>> fileHashes::Run(const std::function<void()>& tick) {
  // Whichever way Run ends, no file will be hashed further.
  struct ending {
    fileHashes* h;
    ~ending() {
      h->ahead_ = nullptr;
      h->over_ = true;
      h->moved();
    }
  } end{this};
  std::vector<Result<std::string>> out(files_.size());
  ReadAhead ahead(
      order_.size(), [this](size_t k) { return openSource(*files_[order_[k]]); }, pool_);
  ahead_ = &ahead;
  pool_.ForEach(
      order_.size(),
      [&](const WorkerPool::worker& w, size_t k) {
        const size_t i = order_[k];
        fileProgress& p = progress_[i];
        p.state = kRunning;
        started_.fetch_add(1);
        out[i] = digestOf(ahead, k, [&](int64_t n) {
          p.done.fetch_add(n, std::memory_order_relaxed);
          done_.fetch_add(n, std::memory_order_relaxed);
          moved();
          w.Beat();
        });
        ahead.Finish(k);
        p.state = kFinished;
        moved();
      },
      tick);
  return out;
}

void fileHashes::moved() {
  // Taking the lock orders the change before a waiter's test, so no wake-up is lost.
  { const std::lock_guard<std::mutex> lock(movedMu_); }
  moved_.notify_all();
}

bool fileHashes::hashedThrough(size_t i, int64_t bytes) const {
  return Done(i) >= bytes || Finished(i) || over_.load();
}

bool fileHashes::WaitFor(size_t i, int64_t bytes, std::chrono::milliseconds most) const {
  std::unique_lock<std::mutex> lock(movedMu_);
  return moved_.wait_for(lock, most, [&] { return hashedThrough(i, bytes); });
}

std::optional<size_t> fileHashes::Reading() const {
  if (ahead_ == nullptr) return std::nullopt;
  const std::optional<size_t> k = ahead_->Reading();
  if (!k) return std::nullopt;
  return order_[*k];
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
