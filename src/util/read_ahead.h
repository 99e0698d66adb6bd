// Reading ahead of the workers: threads of its own read a list of streams (whole files,
// spans of an archive) in the list's order into a bounded set of buffers, from which the
// workers take each stream's blocks in order. One reader keeps a disk that seeks reading
// front to back whatever the number of workers; a few keep an SSD busy. A reader whose
// streams' workers have fallen behind (the bytes come from the system's cache, faster
// than a worker hashes or unpacks them) also reads for a worker that waits for the next
// stream, so that no worker idles while the reader could feed it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "util/error.h"
#include "util/worker_pool.h"

namespace velmar {

// The usual block: large enough that a disk streams and system calls cost nothing (the
// system's own read-ahead does the rest), small enough to hold a few per worker.
inline constexpr size_t kReadAheadBlock = size_t{2} << 20;

class ReadAhead {
 public:
  // One stream as its reader sees it: each call fills buf with up to `cap` bytes and
  // returns how many, 0 at the stream's end.
  class source {
   public:
    virtual ~source() = default;
    virtual Result<size_t> Read(char* buf, size_t cap) = 0;
    // The size of the buffers this stream wants when it is more than the usual block:
    // a span that must come in one piece.
    virtual size_t BlockSize() const { return 0; }
  };
  using opener = std::function<Result<std::unique_ptr<source>>(size_t stream)>;

  struct block {
    const char* data = nullptr;
    size_t size = 0;  // 0 when the stream has ended or failed
    Error err;        // why it failed; the blocks before were good
  };

  // Reads the streams [0, streams) in ascending order, each front to back by one of
  // `readers` threads, in blocks of kReadAheadBlock (or the stream's own BlockSize)
  // into at most `blocks` buffers, made when first needed. Consumers must take streams
  // in roughly ascending order, as WorkerPool hands out items: a stream is read only
  // after every one before it has been started. A reader goes on to the next stream
  // before its own have ended only when each of them has kBehind blocks waiting and the
  // next stream's consumer waits. When the system gives no thread, each consumer reads
  // its own stream.
  // Each reader first runs `threadStart`, if given.
  ReadAhead(size_t streams, opener open, int readers, size_t blocks, const std::function<void()>& threadStart = {});
  // With the readers of `pool`, their threadStart and buffersFor its workers and readers.
  ReadAhead(size_t streams, opener open, const WorkerPool& pool)
      : ReadAhead(streams, std::move(open), pool.readers(), buffersFor(pool.size(), pool.readers()),
                  pool.threadStart()) {}
  // Stops the readers and waits for them.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next block of `stream`, waiting until it has been read; gives back the block
  // this stream's consumer took before. One consumer per stream.
  block Next(size_t stream);
  // Gives back the stream's last block and drops whatever of it is still to come.
  void Finish(size_t stream);
  // The earliest stream a reader is reading now, if any: the one a slow or stalled disk
  // holds up.
  std::optional<size_t> Reading() const;

  // How many buffers a pool of `workers` consumers and `readers` readers gets: one held
  // by each consumer, two in flight for each reader, and one that lets a reader whose
  // worker is behind feed another.
  static size_t buffersFor(int workers, int readers) {
    return static_cast<size_t>(workers) + 2 * static_cast<size_t>(readers) + 1;
  }

 private:
  static constexpr int32_t kNone = -1;
  // Blocks waiting for a stream's consumer that show it has fallen behind its reader: on
  // a disk that seeks, where hashing and unpacking outrun the disk, it never comes to
  // that, so the reader never leaves a file for another there.
  static constexpr int kBehind = 2;
  struct buffer {
    std::unique_ptr<char[]> mem;
    size_t capacity = 0;
    size_t size = 0;
    int32_t next = kNone;  // the following block of the same stream
  };
  struct streamState {
    int32_t head = kNone, tail = kNone;  // blocks read and not yet taken
    int queued = 0;                      // how many
    int32_t held = kNone;                // the block its consumer holds
    bool awaited = false;                // its consumer waits in Next
    bool ended = false, dropped = false;
  };
  struct opened {  // a stream a reader has open
    size_t stream;
    std::unique_ptr<source> src;
  };
  struct ownRead {  // a stream a consumer reads itself, when there is no reader thread
    std::unique_ptr<source> src;
    std::unique_ptr<char[]> mem;
    size_t capacity = 0;
    Error err;
  };

  void readStreams();
  std::optional<size_t> wanting(const std::vector<opened>& mine) const;
  bool mayOpen(const std::vector<opened>& mine) const;
  void readBlock(std::unique_lock<std::mutex>& lock, std::vector<opened>& mine, size_t k);
  void endStream(size_t stream);
  bool mayTake(size_t stream) const;
  void giveBack(int32_t b);
  block readOwn(size_t stream);

  static void fit(std::unique_ptr<char[]>* mem, size_t* capacity, size_t want);

  const opener open_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<buffer> buffers_;
  std::vector<int32_t> free_;
  std::vector<streamState> streams_;
  std::unordered_map<size_t, Error> errors_;  // the streams that failed
  std::set<size_t> active_;                   // streams a reader is on
  size_t nextStream_ = 0;
  bool stop_ = false;
  std::vector<std::thread> readers_;
  std::unordered_map<size_t, ownRead> own_;
};

}  // namespace velmar
