#include "util/read_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace velmar {

ReadAhead::ReadAhead(size_t streams, opener open, int readers, size_t blocks)
    : open_(std::move(open)), buffers_(blocks < 2 ? 2 : blocks), streams_(streams) {
  free_.reserve(buffers_.size());
  for (size_t i = buffers_.size(); i-- > 0;) free_.push_back(static_cast<int32_t>(i));
  if (streams == 0) return;
  for (int i = 0; i < readers; ++i) {
    try {
      readers_.emplace_back(&ReadAhead::readStreams, this);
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

void ReadAhead::readStreams() {
  for (;;) {
    size_t s = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_ || nextStream_ >= streams_.size()) return;
      s = nextStream_++;
      active_.insert(s);
    }
    Result<std::unique_ptr<source>> src = open_(s);
    bool more = true;
    if (src.ok()) {
      more = readOne(s, *src.value);
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!src.ok()) errors_[s] = src.err;
      streams_[s].ended = true;
      active_.erase(s);
    }
    changed_.notify_all();
    if (!more) return;
  }
}

// Reads one stream to its end; false when the whole read-ahead stops.
bool ReadAhead::readOne(size_t s, source& src) {
  for (;;) {
    int32_t b = kNone;
    {
      std::unique_lock<std::mutex> lock(mu_);
      changed_.wait(lock, [&] { return stop_ || streams_[s].dropped || mayTake(s); });
      if (stop_) return false;
      if (streams_[s].dropped) return true;
      b = free_.back();
      free_.pop_back();
    }
    buffer& buf = buffers_[static_cast<size_t>(b)];
    fit(&buf.mem, &buf.capacity, src.BlockSize());
    Result<size_t> n = src.Read(buf.mem.get(), buf.capacity);
    {
      std::lock_guard<std::mutex> lock(mu_);
      streamState& st = streams_[s];
      if (!n.ok() || n.value == 0 || st.dropped) {
        if (!n.ok()) errors_[s] = n.err;
        free_.push_back(b);
        return true;
      }
      buf.size = n.value;
      buf.next = kNone;
      if (st.tail == kNone) {
        st.head = b;
      } else {
        buffers_[static_cast<size_t>(st.tail)].next = b;
      }
      st.tail = b;
    }
    changed_.notify_all();
  }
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
  changed_.notify_all();
  changed_.wait(lock, [&] { return st.head != kNone || st.ended; });
  if (st.head == kNone) {
    const auto failed = errors_.find(s);
    return {nullptr, 0, failed == errors_.end() ? Error() : failed->second};
  }
  st.held = st.head;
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
