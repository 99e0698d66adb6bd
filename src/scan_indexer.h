// The archive listings of a new manifest, made beside the hashing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manifest.h"
#include "reporter.h"
#include "scan_hashes.h"
#include "scan_map.h"

namespace velmar {

// Lists the archives among a manifest's files. Start lets the listings run on a thread
// of their own behind the hashing of the same files, so that unpacking the archives
// overlaps the hashing and takes their bytes from the system's cache just after the
// hashing read them: the disk is read once, front to back. Whatever the thread does,
// Take gives each archive's listing, lines and progress in the manifest's order, as if
// it were made there and then.
class archiveIndexer {
 public:
  // `files` in the manifest's order; they must outlive the indexer.
  archiveIndexer(std::vector<const localFile*> files, bool withCRC);
  // Stops after the archive in hand and waits for it.
  ~archiveIndexer();
  archiveIndexer(const archiveIndexer&) = delete;
  archiveIndexer& operator=(const archiveIndexer&) = delete;

  // Lists every archive on a thread of its own, in the order `hashing` reads them, each
  // read of an archive held back until `hashing` has hashed past it; a second call does
  // nothing. `hashing` hashes the same files and must outlive the indexer. Without Start
  // (or when the system gives no thread) Take lists each archive itself.
  void Start(const fileHashes& hashing);

  // The describeGRF listing of archive files[i], its lines said to `say` and its reading
  // shown as "indexing" progress: followed on the thread's slot until it is made, or made
  // here when the thread was never started.
  std::unique_ptr<MGRF> Take(size_t i, const lineSink& say);

 private:
  // One archive's listing as the thread makes it; `finished` and what it guards are
  // read under mu_.
  struct slot {
    std::unique_ptr<MGRF> list;
    std::vector<std::string> lines;
    std::atomic<int64_t> done{0};
    std::exception_ptr failure;
    bool finished = false;
  };

  void indexAll(const fileHashes& hashing);
  void paceBehind(const fileHashes& hashing, size_t i, int64_t end) const;
  std::unique_ptr<MGRF> follow(size_t i, const lineSink& say);

  std::vector<const localFile*> files_;
  bool withCRC_;
  std::unique_ptr<slot[]> slots_;  // by position in files_
  std::mutex mu_;
  std::condition_variable listed_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velmar
