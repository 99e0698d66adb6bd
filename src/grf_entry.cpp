#include <algorithm>

#include "grf.h"
#include "grf_inflate.h"
#include "util/format.h"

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

size_t largestWholeEntry(const std::vector<GRFEntry>& entries) {
  uint32_t largest = 0;
  for (const GRFEntry& e : entries) {
    if (e.Flags == kPlainFile && e.RealSize <= kWholeEntryLimit) largest = std::max(largest, e.RealSize);
  }
  return largest;
}

}  // namespace

Result<uint32_t> GRF::EntryCRC(const GRFEntry& e, std::vector<uint8_t>* buf) {
  if (e.Flags != kPlainFile) return errEncryptedEntry;
  if (e.RealSize == 0) return uint32_t{0};
  if (Size < int64_t{e.Offset} + e.CompSize + kHeaderSize) return Error::New("data lies past the end of the file");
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

}  // namespace velmar
