#include "util/read_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace velmar {

ReadAhead::ReadAhead(size_t streams, opener open, int readers, size_t blocks, const std::function<void()>& threadStart)
    : open_(std::move(open)), buffers_(blocks < 2 ? 2 : blocks), streams_(streams) {
  free_.reserve(buffers_.size());
  for (size_t i = buffers_.size(); i-- > 0;) free_.push_back(static_cast<int32_t>(i));
  if (streams == 0) return;
  for (int i = 0; i < readers; ++i) {
    try {
      readers_.emplace_back([this, threadStart] {
        if (threadStart) threadStart();
        readStreams();
      });
    } catch (const std::system_error&) {
      break;  // the readers that started read everything; with none, consumers read
    }
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : readers_) t.join();
}

// Each reader keeps the streams it has opened, earliest first. It reads for the earliest
// one that wants a block; it opens the next stream when it has none left, or when all of
// its own have kBehind blocks waiting and the next one's consumer waits.
void ReadAhead::readStreams() {
  std::vector<opened> mine;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (stop_) return;
    std::erase_if(mine, [this](const opened& o) {
      if (!streams_[o.stream].dropped) return false;
      endStream(o.stream);
      return true;
    });
    if (const std::optional<size_t> k = wanting(mine)) {
      readBlock(lock, mine, *k);
      continue;
    }
    if (mayOpen(mine)) {
      const size_t s = nextStream_++;
      active_.insert(s);
      lock.unlock();
      Result<std::unique_ptr<source>> src = open_(s);
      lock.lock();
      if (src.ok()) {
        mine.push_back({s, std::move(src.value)});
      } else {
        errors_[s] = src.err;
        endStream(s);
      }
      continue;
    }
    if (mine.empty() && nextStream_ >= streams_.size()) return;
    changed_.wait(lock);
  }
}

// The position in `mine` of the earliest stream that wants a block and may have one now.
std::optional<size_t> ReadAhead::wanting(const std::vector<opened>& mine) const {
  for (size_t k = 0; k < mine.size(); ++k) {
    const size_t s = mine[k].stream;
    if (streams_[s].queued < kBehind && mayTake(s)) return k;
  }
  return std::nullopt;
}

bool ReadAhead::mayOpen(const std::vector<opened>& mine) const {
  if (nextStream_ >= streams_.size()) return false;
  if (mine.empty()) return true;
  for (const opened& o : mine) {
    if (streams_[o.stream].queued < kBehind) return false;
  }
  return streams_[nextStream_].awaited;
}

// Reads the next block of mine[k] into a free buffer, without the lock while it reads.
void ReadAhead::readBlock(std::unique_lock<std::mutex>& lock, std::vector<opened>& mine, size_t k) {
  const size_t s = mine[k].stream;
  source& src = *mine[k].src;
  const int32_t b = free_.back();
  free_.pop_back();
  lock.unlock();
  buffer& buf = buffers_[static_cast<size_t>(b)];
  fit(&buf.mem, &buf.capacity, src.BlockSize());
  Result<size_t> n = src.Read(buf.mem.get(), buf.capacity);
  lock.lock();
  streamState& st = streams_[s];
  if (!n.ok() || n.value == 0 || st.dropped) {
    if (!n.ok()) errors_[s] = n.err;
    free_.push_back(b);
    if (!st.dropped) {  // a dropped stream is closed where the loop looks for them
      endStream(s);
      mine.erase(mine.begin() + static_cast<ptrdiff_t>(k));
    }
    return;
  }
  buf.size = n.value;
  buf.next = kNone;
  if (st.tail == kNone) {
    st.head = b;
  } else {
    buffers_[static_cast<size_t>(st.tail)].next = b;
  }
  st.tail = b;
  ++st.queued;
  changed_.notify_all();
}

// Under the lock.
void ReadAhead::endStream(size_t s) {
  streams_[s].ended = true;
  active_.erase(s);
  changed_.notify_all();
}

// A reader takes a buffer only while it leaves one for each reader of an earlier stream:
// the earliest stream, whose consumer is sure to come, can never be starved by later ones.
bool ReadAhead::mayTake(size_t s) const {
  size_t earlier = 0;
  for (size_t a : active_) {
    if (a >= s) break;
    ++earlier;
  }
  return free_.size() > earlier;
}

void ReadAhead::fit(std::unique_ptr<char[]>* mem, size_t* capacity, size_t want) {
  want = std::max(want, kReadAheadBlock);
  if (*capacity >= want) return;
  mem->reset();                // the old buffer goes before the new one comes, so the two never add up
  mem->reset(new char[want]);  // left uninitialised: the read fills it
  *capacity = want;
}

void ReadAhead::giveBack(int32_t b) {
  if (b != kNone) free_.push_back(b);
}

ReadAhead::block ReadAhead::Next(size_t s) {
  if (readers_.empty()) return readOwn(s);
  std::unique_lock<std::mutex> lock(mu_);
  streamState& st = streams_[s];
  giveBack(std::exchange(st.held, kNone));
  st.awaited = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return st.head != kNone || st.ended; });
  st.awaited = false;
  if (st.head == kNone) {
    const auto failed = errors_.find(s);
    return {nullptr, 0, failed == errors_.end() ? Error() : failed->second};
  }
  st.held = st.head;
  --st.queued;
  const buffer& buf = buffers_[static_cast<size_t>(st.held)];
  st.head = buf.next;
  if (st.head == kNone) st.tail = kNone;
  return {buf.mem.get(), buf.size, {}};
}

void ReadAhead::Finish(size_t s) {
  if (readers_.empty()) {
    std::lock_guard<std::mutex> lock(mu_);
    own_.erase(s);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    streamState& st = streams_[s];
    giveBack(std::exchange(st.held, kNone));
    for (int32_t b = st.head; b != kNone;) {
      const int32_t next = buffers_[static_cast<size_t>(b)].next;
      giveBack(b);
      b = next;
    }
    st.head = st.tail = kNone;
    st.queued = 0;
    st.dropped = true;
  }
  changed_.notify_all();
}

std::optional<size_t> ReadAhead::Reading() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (active_.empty()) return std::nullopt;
  return *active_.begin();
}

ReadAhead::block ReadAhead::readOwn(size_t s) {
  ownRead* own = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    own = &own_[s];  // references into an unordered_map stay valid as it grows
  }
  if (own->err) return {nullptr, 0, own->err};
  if (!own->src) {
    Result<std::unique_ptr<source>> src = open_(s);
    if (!src.ok()) {
      own->err = src.err;
      return {nullptr, 0, own->err};
    }
    own->src = std::move(src.value);
    fit(&own->mem, &own->capacity, own->src->BlockSize());
  }
  Result<size_t> n = own->src->Read(own->mem.get(), own->capacity);
  if (!n.ok()) {
    own->err = n.err;
    return {nullptr, 0, own->err};
  }
  return {own->mem.get(), n.value, {}};
}

}  // namespace velmar
