// The inflaters behind the GRF reader: a zlib stream that is pointed at new input for
// each table or entry, and the per-archive state that entry reads reuse.
#pragma once

#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "grf.h"
#include "util/error.h"

namespace velmar {

// One zlib inflater (RFC 1950, no preset dictionary) reset onto each new stream.
class zlibStream {
 public:
  zlibStream() = default;
  ~zlibStream();
  zlibStream(const zlibStream&) = delete;
  zlibStream& operator=(const zlibStream&) = delete;

  // Points the inflater at the stream in `in` and reads its two-byte header. The error
  // is the inflater's reason for rejecting the header. `in` must outlive the reads.
  Error Start(std::span<const uint8_t> in);
  // Inflates into `out` until it is full or the stream ends; returns the bytes written.
  // `*ended` turns true once the stream's end and its checksum have been read.
  Result<size_t> Read(std::span<uint8_t> out, bool* ended);

 private:
  z_stream z_{};
  bool ready_ = false;
};

// Entry reading state of one archive (the `zr` of GRF).
struct GRF::Inflater {
  // `plannedWhole`: the largest inflated size expected to be inflated whole. The output
  // buffer gets that size at once, because growing it step by step would touch fresh
  // memory at every step.
  explicit Inflater(size_t plannedWhole) : plannedWhole_(plannedWhole) {}

  // The CRC-32 of the stream in `stored`, which must inflate to exactly `realSize` bytes.
  Result<uint32_t> Checksum(std::span<const uint8_t> stored, uint32_t realSize);

 private:
  struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };

  bool inflateWhole(std::span<const uint8_t> stored, uint32_t realSize, uint32_t* crc);
  Result<uint32_t> inflateStreaming(std::span<const uint8_t> stored, uint32_t realSize);

  std::unique_ptr<libdeflate_decompressor, DecompressorFree> whole_;
  size_t plannedWhole_;
  std::unique_ptr<uint8_t[]> out_;  // whole inflated entries, reused
  size_t outCap_ = 0;
  zlibStream stream_;
  std::unique_ptr<uint8_t[]> window_;  // streamed output, fed to the checksum piece by piece
};

}  // namespace velmar
