#include "hostile_archives.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "util/format.h"

namespace velmar::testutil {
namespace {

constexpr uint32_t kSharedStream = uint32_t{16} << 20;
constexpr int kSharedRecords = 50000;

// A zlib stream of `n` zero bytes, made piece by piece so that it never sits in memory.
std::string ZerosStream(uint64_t n) {
  z_stream z{};
  deflateInit(&z, 1);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const uint64_t piece = std::min<uint64_t>(n, zeros.size());
    n -= piece;
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(piece);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// `copies` records more for the stream of the last record, each of its own name.
void ShareLastStream(GrfWriter& w, int copies, const char* nameFormat) {
  const GrfWriter::Record last = w.records.back();
  for (int i = 0; i < copies; ++i) {
    GrfWriter::Record r = last;
    r.name = Sprintf(nameFormat, i);
    w.records.push_back(std::move(r));
  }
}

}  // namespace

std::vector<HostileArchive> HostileArchives() {
  return {
      {"table-claims-512mib.grf",
       [](GrfWriter& w) {
         w.AddFile("data\\a.txt", "hello");
         w.tableSize = 0x20000000;  // exactly the largest table a reader accepts
       },
       {"  [X] table-claims-512mib.grf: file table is damaged (decompression failed): "}},
      {"table-over-the-limit.grf",
       [](GrfWriter& w) {
         w.AddFile("data\\a.txt", "hello");
         w.tableSize = 0x20000001;
       },
       {"  [X] table-over-the-limit.grf: file table header has impossible sizes - the GRF is corrupted"}},
      {"packed-table-past-the-end.grf",
       [](GrfWriter& w) {
         w.AddFile("data\\a.txt", "hello");
         w.packedTableSize = 0x20000000;
       },
       {"  [X] packed-table-past-the-end.grf: file table runs past the end of the file (needs "}},
      {"sizes-at-the-limits.grf",
       [](GrfWriter& w) {
         w.AddStored("data\\claims-4gib.wav", ZerosStream(1000), 0xFFFFFFFF);
         // 512 MiB of zeros in a stream of half a megabyte, claiming even more.
         w.AddStored("data\\bomb.bmp", ZerosStream(uint64_t{512} << 20), 0xFFFFFFFF);
         w.AddFile("data\\stored-4gib.spr", "x").compSize = 0xFFFFFFFF;
         w.AddFile("data\\far-away.spr", "x").offset = 0xFFFFFFFF;
         w.AddFile("data\\fine.txt", "still readable");
       },
       {"  [X] sizes-at-the-limits.grf: 2 file(s) inside point past the end of the GRF",
        "  [X] sizes-at-the-limits.grf: 2 file(s) inside are damaged",
        "    data\\claims-4gib.wav: unpacked to 1000 bytes, expected 4294967295",
        "    data\\bomb.bmp: unpacked to 536870912 bytes, expected 4294967295"}},
      {"repeated-names.grf",
       [](GrfWriter& w) {
         std::string deep;
         for (int i = 0; i < 500; ++i) deep += "data\\";
         const std::string stored = ZlibCompress("x");
         for (int i = 0; i < 5000; ++i) w.AddStored(deep + "poring.spr", stored, 1);
       },
       {"repeated-names.grf: GRF 0x200, ", ", 5000 files inside\n"}},
      // 16 MiB of zeros packed into 16 KiB, which every record names: inflated once per
      // record it would take minutes.
      {"one-stream-many-records.grf",
       [](GrfWriter& w) {
         w.AddStored("data\\same\\first.bmp", ZerosStream(kSharedStream), kSharedStream);
         ShareLastStream(w, kSharedRecords, "data\\same\\%05d.bmp");
         GrfWriter::Record cut = w.records.front();
         cut.name = "data\\same\\short.bmp";
         cut.realSize -= 1;
         w.records.push_back(std::move(cut));
       },
       {"one-stream-many-records.grf: GRF 0x200, ", Sprintf(", %d files inside\n", kSharedRecords + 2),
        "  [X] one-stream-many-records.grf: 1 file(s) inside are damaged",
        Sprintf("    data\\same\\short.bmp: unpacked to %d bytes, expected %d", kSharedStream, kSharedStream - 1)}},
      // Records that start ever further into one stream and all run to its end: each
      // range is another, and together they claim far more than the archive holds.
      {"overlapping-ranges.grf",
       [](GrfWriter& w) {
         const std::string stored = ZlibCompress(Noise(64 << 10), 0);
         w.AddStored("data\\overlap\\00.bin", stored, 64 << 10);
         for (uint32_t k = 1; k < 64; ++k) {
           GrfWriter::Record r = w.records.back();
           r.name = Sprintf("data\\overlap\\%02d.bin", k);
           r.offset = w.records.front().offset + k * 1024;
           r.compSize = static_cast<uint32_t>(stored.size()) - k * 1024;
           r.alignedSize = r.compSize;
           w.records.push_back(std::move(r));
         }
       },
       {"  [X] overlapping-ranges.grf: 63 file(s) inside are damaged",
        "    data\\overlap\\02.bin: not unpacked: the stored data of the files inside overlap, adding up to more "
        "than twice the archive's size"}},
  };
}

}  // namespace velmar::testutil
