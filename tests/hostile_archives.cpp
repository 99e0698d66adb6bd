#include "hostile_archives.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace velmar::testing {
namespace {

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
  };
}

}  // namespace velmar::testing
