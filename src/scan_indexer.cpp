#include "scan_indexer.h"

#include <chrono>
#include <functional>
#include <system_error>
#include <utility>

#include "platform/platform.h"
#include "scan.h"
#include "scan_listing.h"

namespace velmar {
namespace {

// As often as the hashing's progress moves; also how soon a read held behind the hashing
// notices that the indexer is being left.
constexpr auto kFollowEvery = std::chrono::milliseconds(40);

}  // namespace

archiveIndexer::archiveIndexer(std::vector<const localFile*> files, bool withCRC)
    : files_(std::move(files)), withCRC_(withCRC), slots_(new slot[files_.size()]) {}

archiveIndexer::~archiveIndexer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void archiveIndexer::Start(const fileHashes& hashing) {
  if (thread_.joinable()) return;
  try {
    thread_ = std::thread(&archiveIndexer::indexAll, this, std::cref(hashing));
  } catch (const std::system_error&) {
    // No thread to be had: Take lists each archive in turn, as with one worker.
  }
}

void archiveIndexer::paceBehind(const fileHashes& hashing, size_t i, int64_t end) const {
  // Left early, the indexer reads the rest of the archive in hand without waiting.
  while (!stop_ && !hashing.WaitFor(i, end, kFollowEvery)) {
  }
}

void archiveIndexer::indexAll(const fileHashes& hashing) {
  // The hashing keeps the disk busy and the listing unpacks what it has read, so where
  // the cores are short the hashing goes first: were it held up, the disk would wait and
  // the listing after it.
  platform::LowerThreadPriority();
  for (size_t i : hashing.Order()) {
    if (stop_) return;
    if (!isGRF(files_[i]->Rel)) continue;
    slot& s = slots_[i];
    std::unique_ptr<MGRF> list;
    std::vector<std::string> lines;
    std::exception_ptr failure;
    try {
      list = describeGRF(
          *files_[i], configuredPool(std::string(files_[i]->Abs)).OnThreadStart(platform::LowerThreadPriority),
          withCRC_, [&lines](const std::string& line) { lines.push_back(line); },
          [&s](int64_t n) { s.done.fetch_add(n, std::memory_order_relaxed); },
          [&](int64_t end) { paceBehind(hashing, i, end); });
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      s.list = std::move(list);
      s.lines = std::move(lines);
      s.failure = failure;
      s.finished = true;
    }
    listed_.notify_all();
  }
}

std::unique_ptr<MGRF> archiveIndexer::Take(size_t i, const lineSink& say) {
  if (!thread_.joinable()) return describeGRF(*files_[i], configuredPool(std::string(files_[i]->Abs)), withCRC_, say);
  return follow(i, say);
}

std::unique_ptr<MGRF> archiveIndexer::follow(size_t i, const lineSink& say) {
  slot& s = slots_[i];
  progress shown(indexingLabel(*files_[i]), files_[i]->Size);
  const auto showDone = [&] {
    const int64_t done = s.done.load(std::memory_order_relaxed);
    if (done > shown.done) shown.add(done - shown.done);
  };
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (listed_.wait_for(lock, kFollowEvery, [&s] { return s.finished; })) break;
    }
    showDone();
  }
  showDone();
  if (s.failure) std::rethrow_exception(s.failure);
  // As describeGRF does: the progress of an archive it could not read never began.
  if (s.list) shown.finish();
  for (const std::string& line : s.lines) say(line);
  return std::move(s.list);
}

}  // namespace velmar
