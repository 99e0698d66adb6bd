#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "grf.h"
#include "grf_inflate.h"
#include "util/format.h"
#include "util/read_ahead.h"

namespace velmar {

const Error errEncryptedEntry = Error::New("entry is encrypted");

namespace {

constexpr int64_t kHeaderSize = 46;
// Entries up to this inflated size are inflated whole in one call, which is about
// twice as fast as streaming; larger ones are streamed so memory stays bounded. In a
// client's archives entries above it hold about 1% of the inflated bytes, so the limit
// costs little time and keeps a pass within the largest stored entry plus 16 MiB.
constexpr size_t kWholeEntryLimit = size_t{16} << 20;
constexpr size_t kWindowSize = size_t{64} << 10;
// Stored data up to this size is read whole; larger stored data is read and inflated a
// piece at a time, so that a size a record claims never sizes a buffer: a sparse file
// backs any claim with holes.
constexpr uint32_t kWholeStoredLimit = uint32_t{16} << 20;
constexpr size_t kStoredPiece = size_t{1} << 20;
// Entries that share their stored bytes are inflated once, so an archive of ordinary
// build costs no more than its size. Only stored ranges that overlap without being the
// same can add up to more; past this many times the archive's size the rest are left.
constexpr int64_t kOverlapAllowance = 2;
constexpr size_t kNone = static_cast<size_t>(-1);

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

Error cannotRead(const Error& err) { return Errorf("cannot read data: %w", err); }

const Error errOverlapping = Error::New(
    "not unpacked: the stored data of the files inside overlap, adding up to more than twice the archive's size");

// The entries of a list to read: one for each distinct stored range (offset and size),
// since entries that share their stored bytes inflate alike, and none for entries
// settled without reading.
struct distinctRanges {
  std::vector<size_t> order;    // the entries to read, by ascending Offset
  std::vector<size_t> readAs;   // per listed entry: its range's position in `order`, or kNone
  std::vector<int64_t> weight;  // per position in `order`: the stored bytes of the entries it decides
  int64_t unread = 0;           // stored bytes of the entries decided without reading
};

// `settled` gives the result of an entry that needs no reading, if it has one; those
// results, and the refusals past the overlap allowance, go to `out`. The first listed
// entry of a range is the one read, whatever the number of workers.
distinctRanges shareRanges(const std::vector<const GRFEntry*>& entries, int64_t archiveSize,
                           const std::function<std::optional<Result<uint32_t>>(size_t)>& settled,
                           std::vector<Result<uint32_t>>& out) {
  distinctRanges d;
  d.readAs.assign(entries.size(), kNone);
  std::vector<size_t> byRange;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (auto result = settled(i)) {
      out[i] = std::move(*result);
      d.unread += entries[i]->CompSize;
    } else {
      byRange.push_back(i);
    }
  }
  const auto range = [&](size_t i) { return std::pair(entries[i]->Offset, entries[i]->CompSize); };
  std::stable_sort(byRange.begin(), byRange.end(), [&](size_t a, size_t b) { return range(a) < range(b); });
  int64_t distinctBytes = 0;
  bool refusing = false;
  for (size_t k = 0; k < byRange.size(); ++k) {
    const size_t i = byRange[k];
    if (k == 0 || range(i) != range(byRange[k - 1])) {
      distinctBytes += entries[i]->CompSize;
      refusing = distinctBytes > kOverlapAllowance * archiveSize;
      if (!refusing) {
        d.order.push_back(i);
        d.weight.push_back(0);
      }
    }
    if (refusing) {
      out[i] = errOverlapping;
      d.unread += entries[i]->CompSize;
      continue;
    }
    d.readAs[i] = d.order.size() - 1;
    d.weight.back() += entries[i]->CompSize;
  }
  return d;
}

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
  // A read of more than kWholeStoredLimit holds one entry that its worker inflates a
  // piece at a time from the file (see planReads); it gives no bytes here, so that no
  // buffer grows to a size the archive's table merely claims.
  sweepSource(const platform::File& f, const sweepRead& r, const readPacer& pace)
      : f_(f), r_(r), pace_(pace), done_(r.to - r.from > kWholeStoredLimit) {}
  size_t BlockSize() const override { return done_ ? 0 : static_cast<size_t>(r_.to - r_.from); }
  Result<size_t> Read(char* buf, size_t /*cap*/) override {
    const size_t size = BlockSize();  // taken before done_ turns it to 0
    done_ = true;
    if (size == 0) return size_t{0};
    if (pace_) pace_(r_.to);
    if (Error err = f_.ReadAt(buf, size, r_.from)) return err;
    return size;
  }

 private:
  const platform::File& f_;
  const sweepRead& r_;
  const readPacer& pace_;
  bool done_;
};

size_t largestWholeEntry(const std::vector<GRFEntry>& entries) {
  uint32_t largest = 0;
  for (const GRFEntry& e : entries) {
    if (isPlainFile(e) && e.RealSize <= kWholeEntryLimit) largest = std::max(largest, e.RealSize);
  }
  return largest;
}

}  // namespace

std::optional<Result<uint32_t>> GRF::settledUnread(const GRFEntry& e) const {
  if (!isPlainFile(e)) return errEncryptedEntry;
  if (e.RealSize == 0) return uint32_t{0};
  if (Size < int64_t{e.Offset} + e.CompSize + kHeaderSize) return Error::New("data lies past the end of the file");
  return std::nullopt;
}

Result<uint32_t> checkedCRC(const Result<inflated>& got, uint32_t realSize) {
  if (!got.ok()) return got.err;
  if (got.value.Length != realSize) return Errorf("unpacked to %d bytes, expected %d", got.value.Length, realSize);
  return got.value.CRC;
}

Result<uint32_t> GRF::EntryCRC(const GRFEntry& e, std::vector<uint8_t>* buf) {
  if (auto settled = settledUnread(e)) return *settled;
  if (!zr) zr = std::make_unique<Inflater>(largestWholeEntry(Entries));
  if (e.CompSize > kWholeStoredLimit) return checkedCRC(zr->InflateFile(f, dataStart(e), e.CompSize, buf), e.RealSize);
  if (buf->size() < e.CompSize) {
    *buf = {};  // the old buffer goes before the new one comes, so the two never add up
    *buf = std::vector<uint8_t>(e.CompSize);
  }
  if (Error err = f.ReadAt(reinterpret_cast<char*>(buf->data()), e.CompSize, dataStart(e))) return cannotRead(err);
  return checkedCRC(zr->Inflate(std::span<const uint8_t>(buf->data(), e.CompSize), e.RealSize), e.RealSize);
}

Result<inflated> GRF::Inflater::Inflate(std::span<const uint8_t> stored, uint32_t realSize) {
  uint32_t crc = 0;
  if (realSize <= kWholeEntryLimit && inflateWhole(stored, realSize, &crc)) return inflated{realSize, crc};
  // Streaming gives the exact reason of a failure, and the true length of a stream
  // that does not match realSize.
  return InflatePieces(stored, nullptr);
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

Result<inflated> GRF::Inflater::InflatePieces(std::span<const uint8_t> first, const storedPieces& more) {
  if (Error err = stream_.Start(first)) return Errorf("data is not valid zlib: %w", err);
  if (!window_) window_.reset(new uint8_t[kWindowSize]);
  const std::span<uint8_t> window(window_.get(), kWindowSize);
  inflated got;
  bool ended = false;
  while (!ended) {
    if (more && stream_.Starved()) {
      Result<std::span<const uint8_t>> piece = more();
      if (!piece.ok()) return piece.err;
      stream_.More(piece.value);
    }
    auto n = stream_.Read(window, &ended);
    if (!n.ok()) return Errorf("data is damaged: %w", n.err);
    got.CRC = libdeflate_crc32(got.CRC, window.data(), n.value);
    got.Length += n.value;
  }
  return got;
}

Result<inflated> GRF::Inflater::InflateFile(const platform::File& f, int64_t at, uint32_t compSize,
                                            std::vector<uint8_t>* buf) {
  if (buf->size() < kStoredPiece) *buf = std::vector<uint8_t>(kStoredPiece);
  const int64_t end = at + compSize;
  const auto next = [&]() -> Result<std::span<const uint8_t>> {
    const size_t n = static_cast<size_t>(std::min<int64_t>(end - at, kStoredPiece));
    if (Error err = f.ReadAt(reinterpret_cast<char*>(buf->data()), n, at)) return cannotRead(err);
    at += static_cast<int64_t>(n);
    return std::span<const uint8_t>(buf->data(), n);
  };
  Result<std::span<const uint8_t>> first = next();
  if (!first.ok()) return first.err;
  return InflatePieces(first.value, next);
}

std::vector<Result<uint32_t>> GRF::EntryCRCs(const std::vector<const GRFEntry*>& entries, const WorkerPool& pool,
                                             const std::function<void(int64_t)>& counted, const readPacer& pace) const {
  std::vector<Result<uint32_t>> out(entries.size());
  const distinctRanges ranges = shareRanges(
      entries, Size, [&](size_t i) { return settledUnread(*entries[i]); }, out);
  const std::vector<sweepRead> reads = planReads(entries, ranges.order, pool.size());

  struct workerState {
    std::vector<uint8_t> buf;  // for entries read one by one after a sweep's read failed
    std::unique_ptr<Inflater> inflater;
  };
  std::vector<workerState> state(static_cast<size_t>(pool.size()));
  std::vector<Result<inflated>> outcomes(ranges.order.size());
  std::atomic<int64_t> finished{0};
  const size_t plannedWhole = largestWholeEntry(Entries);
  ReadAhead ahead(
      reads.size(),
      [&](size_t r) {
        return Result<std::unique_ptr<ReadAhead::source>>(std::make_unique<sweepSource>(f, reads[r], pace));
      },
      pool);
  const auto sweep = [&](const WorkerPool::worker& w, size_t r) {
    workerState& ws = state[static_cast<size_t>(w.id)];
    if (!ws.inflater) ws.inflater = std::make_unique<Inflater>(plannedWhole);
    const sweepRead& read = reads[r];
    const GRFEntry& firstEntry = *entries[ranges.order[read.first]];
    const ReadAhead::block whole = ahead.Next(r);
    if (firstEntry.CompSize > kWholeStoredLimit) {  // alone in its read and never read ahead, see planReads
      if (pace) pace(read.to);
      outcomes[read.first] = ws.inflater->InflateFile(f, dataStart(firstEntry), firstEntry.CompSize, &ws.buf);
      finished += ranges.weight[read.first];
      ahead.Finish(r);
      return;
    }
    for (size_t k = read.first; k < read.last; ++k) {
      const GRFEntry& e = *entries[ranges.order[k]];
      const uint8_t* at = nullptr;
      Error err;
      if (whole.size > 0) {
        at = reinterpret_cast<const uint8_t*>(whole.data) + (dataStart(e) - read.from);
      } else {
        // After a failed read each entry is read on its own, so that each gets its reason.
        if (ws.buf.size() < e.CompSize) {
          ws.buf = {};  // as in EntryCRC: the old buffer goes first
          ws.buf = std::vector<uint8_t>(e.CompSize);
        }
        err = f.ReadAt(reinterpret_cast<char*>(ws.buf.data()), e.CompSize, dataStart(e));
        at = ws.buf.data();
      }
      outcomes[k] = err ? Result<inflated>(cannotRead(err))
                        : ws.inflater->Inflate(std::span<const uint8_t>(at, e.CompSize), e.RealSize);
      finished += ranges.weight[k];
      w.Beat();
    }
    ahead.Finish(r);
  };
  pool.ForEach(reads.size(), sweep, [&] {
    if (const int64_t n = finished.exchange(0)) counted(n);
  });
  for (size_t i = 0; i < entries.size(); ++i) {
    if (ranges.readAs[i] != kNone) out[i] = checkedCRC(outcomes[ranges.readAs[i]], entries[i]->RealSize);
  }
  if (ranges.unread > 0) counted(ranges.unread);
  return out;
}

}  // namespace velmar
