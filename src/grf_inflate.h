// The inflaters behind the GRF reader: a zlib stream that is pointed at new input for
// each table or entry, and the per-archive state that entry reads reuse.
#pragma once

#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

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
  // Inflates into `out` until it is full, the stream ends or the input runs out after
  // some output; returns the bytes written. Input that runs out before any output is
  // the error "unexpected EOF". `*ended` turns true once the stream's end and its
  // checksum have been read.
  Result<size_t> Read(std::span<uint8_t> out, bool* ended);
  // True when every input byte given so far has been taken; More then gives the next.
  bool Starved() const { return z_.avail_in == 0; }
  void More(std::span<const uint8_t> in);

 private:
  z_stream z_{};
  bool ready_ = false;
};

// What one entry's stored data inflated to, whatever size its record states.
struct inflated {
  uint64_t Length = 0;
  uint32_t CRC = 0;
};

// The entry's result from what its stored data inflated to: the CRC when the length is
// the stated `realSize`, else why not.
Result<uint32_t> checkedCRC(const Result<inflated>& got, uint32_t realSize);

// Gives the stored data after the first piece, a piece at a time; an empty piece once
// there is no more.
using storedPieces = std::function<Result<std::span<const uint8_t>>()>;

// Entry reading state of one archive (the `zr` of GRF).
struct GRF::Inflater {
  // `plannedWhole`: the largest inflated size expected to be inflated whole. The output
  // buffer gets that size at once, because growing it step by step would touch fresh
  // memory at every step.
  explicit Inflater(size_t plannedWhole) : plannedWhole_(plannedWhole) {}

  // What the stream in `stored` inflates to; `realSize`, the size its record states,
  // picks the faster way when it is right.
  Result<inflated> Inflate(std::span<const uint8_t> stored, uint32_t realSize);
  // The same for stored data that begins with `first` and goes on with `more`.
  Result<inflated> InflatePieces(std::span<const uint8_t> first, const storedPieces& more);
  // The same for the `compSize` stored bytes at `at` of `f`, read a piece at a time into
  // `buf`, which keeps its size when it holds a piece already.
  Result<inflated> InflateFile(const platform::File& f, int64_t at, uint32_t compSize, std::vector<uint8_t>* buf);

 private:
  struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };

  bool inflateWhole(std::span<const uint8_t> stored, uint32_t realSize, uint32_t* crc);

  std::unique_ptr<libdeflate_decompressor, DecompressorFree> whole_;
  size_t plannedWhole_;
  std::unique_ptr<uint8_t[]> out_;  // whole inflated entries, reused
  size_t outCap_ = 0;
  zlibStream stream_;
  std::unique_ptr<uint8_t[]> window_;  // streamed output, fed to the checksum piece by piece
};

}  // namespace velmar
