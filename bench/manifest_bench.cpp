// Loading a manifest of a million archive entries: parseManifest against a bare
// reference (inflate everything, then RapidJSON SAX into plain structs).
//
//   manifest_bench                 run the benchmarks
//   manifest_bench --write FILE    write the generated manifest (gzip) to FILE
//   manifest_bench --load FILE     load FILE with loadManifest once (for peak memory)
#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "manifest.h"
#include "manifest_json.h"
#include "manifest_sources.h"
#include "platform/platform.h"

namespace velmar {
namespace {

// Measures how long a generated manifest takes to parse, compressed and plain, beside a minimal
// reference parse of the same bytes. Generate builds the manifest in memory, and Docs turns it
// into one JSON text and one gzip copy that the four benchmarks share. The handler-based reference
// yields an entry count, which is checked against kEntries just as the count from parseManifest
// is. The main function picks between writing the document, loading a file once and running the
// benchmarks.
constexpr int kEntries = 1000000;
constexpr int kArchives = 4;

// Names like a real client's: folders, Korean file names, numbers.
Manifest Generate() {
  static const char* const kFolders[] = {
      "data\\texture\\\xec\x9c\xa0\xec\xa0\x80\xec\x9d\xb8\xed\x84\xb0\xed\x8e\x98\xec\x9d\xb4\xec\x8a\xa4\\item\\",
      "data\\sprite\\\xec\x95\x84\xec\x9d\xb4\xed\x85\x9c\\", "data\\model\\prontera\\", "data\\wav\\effect\\"};
  Manifest m;
  m.Format = 1;
  m.Name = "Velmar";
  m.Created = "2024-05-01T10:00:00Z";
  m.MainExe = "Velmar.exe";
  for (int a = 0; a < kArchives; ++a) {
    MFile f;
    f.Path = "data" + std::to_string(a) + ".grf";
    f.Size = 1 << 30;
    f.SHA256 = std::string(64, 'a');
    f.GRF = std::make_unique<MGRF>();
    f.GRF->Version = 0x200;
    // Deals the indices out in turn: archive 1 takes 1, 5, 9 and so on, 250,000 in all. Since i %
    // 4 equals a here, an archive stays within one folder, and the index in the name keeps names
    // distinct.
    for (int i = a; i < kEntries; i += kArchives) {
      std::string name = std::string(kFolders[i % 4]) + "\xeb\xac\xbc\xea\xb1\xb4_" + std::to_string(i) + ".bmp";
      // Every fifth entry gets -1 in place of a checksum. The others are spread over 32 bits by a
      // 64-bit product: 1 gives 2654435761, 2 gives 1013904226. The largest size, 999999 * 37 =
      // 36999963, still fits an int.
      f.GRF->Add(name, static_cast<uint32_t>(i * 37), i % 5 == 0 ? -1 : static_cast<int64_t>(i) * 2654435761 % 4294967296);
    }
    m.Files.push_back(std::move(f));
  }
  for (int i = 0; i < 10000; ++i) {
    MFile f;
    f.Path = "AI/script_" + std::to_string(i) + ".lua";
    f.Size = i;
    f.SHA256 = std::string(64, 'b');
    m.Files.push_back(std::move(f));
  }
  return m;
}

std::string Gzip(const std::string& text) {
  z_stream zs{};
  // Adding 16 to the window bits selects a gzip wrapper instead of a zlib one.
  deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the stream's settings, so it is asked for after deflateInit2. A buffer of
  // that size lets a single Z_FINISH call complete; the string is then cut to total_out.
  std::string out(deflateBound(&zs, text.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct Documents {
  std::string json;
  std::string gz;
};

// Built on the first call and kept until exit. The benchmarks call this ahead of their loops, so
// generation and compression stay out of the timings.
const Documents& Docs() {
  static const Documents docs = [] {
    Documents d;
    d.json = writeManifestJSON(Generate());
    d.gz = Gzip(d.json);
    return d;
  }();
  return docs;
}

// ---- The reference: no case folding, no offsets, no checks beyond the syntax ----

struct RefEntry {
  std::string name;
  uint32_t size;
  int64_t crc;
};

// Recognises an entry purely by nesting: an array that is the sixth open level. Callbacks return
// true so that parsing goes on; nulls, booleans and doubles fall to the base class, which ignores
// them.
struct RefHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RefHandler> {
  std::vector<RefEntry> entries;
  int depth = 0;  // arrays and objects open
  int element = 0;
  RefEntry cur;

  bool StartArray() {
    ++depth;
    element = 0;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    // Tested before the decrement, while depth still counts the array being closed. The moved-from
    // name is reassigned by the next entry's string.
    if (depth == 6) entries.push_back(std::move(cur));
    --depth;
    return true;
  }
  bool StartObject() {
    ++depth;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth;
    return true;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    // The base class forwards object keys here too; the depth test drops them along with strings
    // outside entries.
    if (depth == 6) {
      cur.name.assign(s, n);
      ++element;
    }
    return true;
  }
  bool Number(int64_t v) {
    if (depth != 6) return true;
    // Position tells the two numbers apart. In ["x",37,5] the name moves element to 1, so 37
    // becomes the size and 5 the crc.
    if (element++ == 1) {
      cur.size = static_cast<uint32_t>(v);
    } else {
      cur.crc = v;
    }
    return true;
  }
  bool Int(int v) { return Number(v); }
  bool Uint(unsigned v) { return Number(v); }
  bool Int64(int64_t v) { return Number(v); }
  bool Uint64(uint64_t v) { return Number(static_cast<int64_t>(v)); }
};

std::string GunzipAll(const std::string& gz) {
  uint32_t isize;
  // A gzip stream ends with its uncompressed length modulo 2^32, stored little-endian. Reading it
  // first allows one exact allocation and one inflate call; it needs at least four bytes of input,
  // a little-endian host and a text below 4 GiB.
  std::memcpy(&isize, gz.data() + gz.size() - 4, 4);
  std::string out(isize, '\0');
  z_stream zs{};
  inflateInit2(&zs, 16 + MAX_WBITS);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  inflate(&zs, Z_FINISH);
  inflateEnd(&zs);
  return out;
}

// Parse errors show up only through the count, which callers compare with kEntries. Freeing the
// entries happens on return, so it is part of the measured time.
size_t ReferenceLoad(const std::string& json) {
  RefHandler h;
  rapidjson::Reader reader;
  rapidjson::StringStream in(json.c_str());
  reader.Parse(in, h);
  return h.entries.size();
}

size_t Entries(const Manifest& m) {
  size_t n = 0;
  for (const MFile& f : m.Files) n += f.GRF ? f.GRF->Entries.size() : 0;
  return n;
}

void BM_ParseManifestGzip(benchmark::State& state) {
  const Documents& d = Docs();
  for (auto _ : state) {
    auto r = parseManifest(d.gz);
    if (!r.ok() || Entries(*r.value) != kEntries) state.SkipWithError("parse failed");
  }
  // Counts JSON bytes, not compressed ones, so the gzip and plain throughputs share one scale.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.json.size()));
}

void BM_ReferenceGzip(benchmark::State& state) {
  const Documents& d = Docs();
  for (auto _ : state) {
    std::string json = GunzipAll(d.gz);
    if (ReferenceLoad(json) != kEntries) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.json.size()));
}

void BM_ParseManifestPlain(benchmark::State& state) {
  const Documents& d = Docs();
  for (auto _ : state) {
    auto r = parseManifest(d.json);
    if (!r.ok() || Entries(*r.value) != kEntries) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.json.size()));
}

void BM_ReferencePlain(benchmark::State& state) {
  const Documents& d = Docs();
  for (auto _ : state) {
    if (ReferenceLoad(d.json) != kEntries) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.json.size()));
}

BENCHMARK(BM_ParseManifestGzip)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ReferenceGzip)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ParseManifestPlain)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ReferencePlain)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  using namespace velmar;
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const Documents& d = Docs();
    std::printf("JSON %zu bytes, gzip %zu bytes\n", d.json.size(), d.gz.size());
    return platform::WriteFile(argv[2], d.gz) ? 1 : 0;
  }
  // Never calls Docs, so the generated documents do not add to this process's memory.
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
    auto r = loadManifest(argv[2]);
    if (!r.ok()) {
      std::printf("%s\n", r.err.message().c_str());
      return 1;
    }
    std::printf("%zu entries\n", Entries(*r.value));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
