#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "grf.h"
#include "grf_inflate.h"
#include "util/format.h"
#include "util/read_ahead.h"

namespace velmar {

const Error errEncryptedEntry = Error::New("entry is encrypted");

namespace {

constexpr int64_t kHeaderSize = 46;
constexpr uint8_t kPlainFile = 0x01;
// Entries up to this inflated size are inflated whole in one call, which is about
// twice as fast as streaming; larger ones are streamed so memory stays bounded. In a
// client's archives entries above it hold about 1% of the inflated bytes, so the limit
// costs little time and keeps a pass within the largest stored entry plus 16 MiB.
constexpr size_t kWholeEntryLimit = size_t{16} << 20;
constexpr size_t kWindowSize = size_t{64} << 10;

// A sweep reads the stored data of neighbouring entries with one read of up to the
// read-ahead's block, front to back on the pool's readers, so that a disk, a spinning
// one too, streams instead of seeking; gaps between entries are read through when they
// are small. A small archive is cut into smaller reads, down to the least size, so that
// every worker gets some.
constexpr auto kSweepRead = static_cast<int64_t>(kReadAheadBlock);
constexpr int64_t kSweepLeastRead = int64_t{64} << 10;
constexpr int64_t kSweepGap = int64_t{256} << 10;
constexpr int64_t kReadsPerWorker = 8;

// Entries whose stored data one read brings in: [first, last) of the sweep's order,
// lying in the archive's bytes [from, to).
struct sweepRead {
  int64_t from, to;
  size_t first, last;
};

int64_t dataStart(const GRFEntry& e) { return int64_t{e.Offset} + kHeaderSize; }

int64_t readSize(const std::vector<const GRFEntry*>& entries, const std::vector<size_t>& order, int workers) {
  if (workers == 1) return kSweepRead;
  int64_t total = 0;
  for (size_t i : order) total += entries[i]->CompSize;
  return std::clamp(total / (workers * kReadsPerWorker), kSweepLeastRead, kSweepRead);
}

// `order` lists the entries to read by ascending Offset.
std::vector<sweepRead> planReads(const std::vector<const GRFEntry*>& entries, const std::vector<size_t>& order,
                                 int workers) {
  const int64_t limit = readSize(entries, order, workers);
  std::vector<sweepRead> reads;
  for (size_t k = 0; k < order.size(); ++k) {
    const GRFEntry& e = *entries[order[k]];
    const int64_t from = dataStart(e), to = from + e.CompSize;
    if (!reads.empty()) {
      sweepRead& r = reads.back();
      const int64_t joined = std::max(r.to, to);
      if (from <= r.to + kSweepGap && joined - r.from <= limit) {
        r.to = joined;
        r.last = k + 1;
        continue;
      }
    }
    reads.push_back(sweepRead{from, to, k, k + 1});
  }
  return reads;
}

// One sweep's bytes, which the workers need in one piece.
class sweepSource : public ReadAhead::source {
 public:
  sweepSource(const platform::File& f, const sweepRead& r) : f_(f), r_(r) {}
  size_t BlockSize() const override { return static_cast<size_t>(r_.to - r_.from); }
  Result<size_t> Read(char* buf, size_t /*cap*/) override {
    if (std::exchange(done_, true)) return size_t{0};
    if (Error err = f_.ReadAt(buf, BlockSize(), r_.from)) return err;
    return BlockSize();
  }

 private:
  const platform::File& f_;
  const sweepRead& r_;
  bool done_ = false;
};

size_t largestWholeEntry(const std::vector<GRFEntry>& entries) {
  uint32_t largest = 0;
  for (const GRFEntry& e : entries) {
    if (e.Flags == kPlainFile && e.RealSize <= kWholeEntryLimit) largest = std::max(largest, e.RealSize);
  }
  return largest;
}

}  // namespace

std::optional<Result<uint32_t>> GRF::settledUnread(const GRFEntry& e) const {
  if (e.Flags != kPlainFile) return errEncryptedEntry;
  if (e.RealSize == 0) return uint32_t{0};
  if (Size < int64_t{e.Offset} + e.CompSize + kHeaderSize) return Error::New("data lies past the end of the file");
  return std::nullopt;
}

Result<uint32_t> GRF::EntryCRC(const GRFEntry& e, std::vector<uint8_t>* buf) {
  if (auto settled = settledUnread(e)) return *settled;
  if (buf->size() < e.CompSize) {
    *buf = {};  // the old buffer goes before the new one comes, so the two never add up
    *buf = std::vector<uint8_t>(e.CompSize);
  }
  if (Error err = f.ReadAt(reinterpret_cast<char*>(buf->data()), e.CompSize, int64_t{e.Offset} + kHeaderSize)) {
    return Errorf("cannot read data: %w", err);
  }
  if (!zr) zr = std::make_unique<Inflater>(largestWholeEntry(Entries));
  return zr->Checksum(std::span<const uint8_t>(buf->data(), e.CompSize), e.RealSize);
}

Result<uint32_t> GRF::Inflater::Checksum(std::span<const uint8_t> stored, uint32_t realSize) {
  uint32_t crc = 0;
  if (realSize <= kWholeEntryLimit && inflateWhole(stored, realSize, &crc)) return crc;
  // Streaming gives the exact reason of a failure, and the true length of a stream
  // that does not match realSize.
  return inflateStreaming(stored, realSize);
}

bool GRF::Inflater::inflateWhole(std::span<const uint8_t> stored, uint32_t realSize, uint32_t* crc) {
  if (!whole_) whole_.reset(libdeflate_alloc_decompressor());
  if (!whole_) return false;
  if (outCap_ < realSize) {
    outCap_ = std::max<size_t>(realSize, plannedWhole_);
    out_.reset(new uint8_t[outCap_]);  // left uninitialised: the inflater writes before anything reads
  }
  size_t used = 0;
  size_t produced = 0;
  // With the byte counts asked for, bytes after the stream's end are allowed.
  const libdeflate_result rc =
      libdeflate_zlib_decompress_ex(whole_.get(), stored.data(), stored.size(), out_.get(), realSize, &used, &produced);
  if (rc != LIBDEFLATE_SUCCESS || produced != realSize) return false;
  *crc = libdeflate_crc32(0, out_.get(), produced);
  return true;
}

Result<uint32_t> GRF::Inflater::inflateStreaming(std::span<const uint8_t> stored, uint32_t realSize) {
  if (Error err = stream_.Start(stored)) return Errorf("data is not valid zlib: %w", err);
  if (!window_) window_.reset(new uint8_t[kWindowSize]);
  const std::span<uint8_t> window(window_.get(), kWindowSize);
  uint32_t crc = 0;
  uint64_t produced = 0;
  bool ended = false;
  while (!ended) {
    auto got = stream_.Read(window, &ended);
    if (!got.ok()) return Errorf("data is damaged: %w", got.err);
    crc = libdeflate_crc32(crc, window.data(), got.value);
    produced += got.value;
  }
  if (produced != realSize) return Errorf("unpacked to %d bytes, expected %d", produced, realSize);
  return crc;
}

std::vector<Result<uint32_t>> GRF::EntryCRCs(const std::vector<const GRFEntry*>& entries, const WorkerPool& pool,
                                             const std::function<void(int64_t)>& counted) const {
  std::vector<Result<uint32_t>> out(entries.size());
  std::atomic<int64_t> finished{0};
  int64_t unread = 0;  // counted last, so that the count follows what is read
  std::vector<size_t> order;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (auto settled = settledUnread(*entries[i])) {
      out[i] = std::move(*settled);
      unread += entries[i]->CompSize;
    } else {
      order.push_back(i);
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return entries[a]->Offset < entries[b]->Offset; });
  const std::vector<sweepRead> reads = planReads(entries, order, pool.size());

  struct workerState {
    std::vector<uint8_t> buf;  // for entries read one by one after a sweep's read failed
    std::unique_ptr<Inflater> inflater;
  };
  std::vector<workerState> state(static_cast<size_t>(pool.size()));
  const size_t plannedWhole = largestWholeEntry(Entries);
  ReadAhead ahead(
      reads.size(),
      [&](size_t r) { return Result<std::unique_ptr<ReadAhead::source>>(std::make_unique<sweepSource>(f, reads[r])); },
      pool.readers(), ReadAhead::buffersFor(pool.size(), pool.readers()));
  const auto sweep = [&](const WorkerPool::worker& w, size_t r) {
    workerState& ws = state[static_cast<size_t>(w.id)];
    if (!ws.inflater) ws.inflater = std::make_unique<Inflater>(plannedWhole);
    const sweepRead& read = reads[r];
    const ReadAhead::block whole = ahead.Next(r);
    for (size_t k = read.first; k < read.last; ++k) {
      const GRFEntry& e = *entries[order[k]];
      const uint8_t* at = nullptr;
      if (whole.size > 0) {
        at = reinterpret_cast<const uint8_t*>(whole.data) + (dataStart(e) - read.from);
      } else {
        // After a failed read each entry is read on its own, so that each gets its reason.
        if (ws.buf.size() < e.CompSize) {
          ws.buf = {};  // as in EntryCRC: the old buffer goes first
          ws.buf = std::vector<uint8_t>(e.CompSize);
        }
        if (Error err = f.ReadAt(reinterpret_cast<char*>(ws.buf.data()), e.CompSize, dataStart(e))) {
          out[order[k]] = Errorf("cannot read data: %w", err);
          finished += e.CompSize;
          continue;
        }
        at = ws.buf.data();
      }
      out[order[k]] = ws.inflater->Checksum(std::span<const uint8_t>(at, e.CompSize), e.RealSize);
      finished += e.CompSize;
      w.Beat();
    }
    ahead.Finish(r);
  };
  pool.ForEach(reads.size(), sweep, [&] {
    if (const int64_t n = finished.exchange(0)) counted(n);
  });
  if (unread > 0) counted(unread);
  return out;
}

}  // namespace velmar
