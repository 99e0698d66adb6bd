// The deep check over a large generated archive, against minimal loops that read,
// inflate and checksum the same entries with libdeflate and with zlib. Throughput is in
// inflated bytes.
//
// usage: grf_bench [benchmark flags] [archive path] [inflated megabytes, default 500]
// The archive is generated once and kept; a later run with the same path and size
// reuses it.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "check_grf.h"
#include "grf.h"
#include "grf_writer.h"
#include "platform/platform.h"
#include "reporter.h"

namespace velmar {
namespace {

class silentReporter : public Reporter {
 public:
  void Progress(std::string_view, int64_t, int64_t) override {}
  void ProgressDone() override {}
  void Step(std::string_view, std::string_view) override {}
};

// Content of the kinds a game archive holds, from a fixed seed.
class contentMaker {
 public:
  // Text and table-like data (scripts, maps' attribute files): about 3:1.
  std::string Text(size_t n) {
    static const char* const words[] = {"monster", "sprite",  "texture", "data", "map",    "effect", "0",
                                        "1",       "-1",      "attack",  "walk", "stand",  "orc",    "poring",
                                        "\r\n",    "\t",      "=",       "act",  "bmp",    "rsw",    "255"};
    std::string out;
    out.reserve(n + 16);
    while (out.size() < n) {
      out += words[rng_() % std::size(words)];
      out += ' ';
    }
    out.resize(n);
    return out;
  }
  // Image-like bytes: smooth rows with a little noise, about 2:1.
  std::string Image(size_t n) {
    std::string out(n, '\0');
    uint32_t noise = rng_();
    for (size_t i = 0; i < n; ++i) {
      noise = noise * 1664525u + 1013904223u;
      out[i] = static_cast<char>(((i % 1024) / 4 + (i / 4096)) + ((noise >> 29) & 3));
    }
    return out;
  }
  // Already compressed data (sounds, videos): no gain at all.
  std::string Noise(size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
      const uint64_t v = rng_();
      std::memcpy(&out[i], &v, 8);
    }
    return out;
  }
  size_t Between(size_t lo, size_t hi) { return lo + rng_() % (hi - lo + 1); }

 private:
  std::mt19937_64 rng_{20240101};
};

// Many small compressible entries (about 60% of the volume), some large ones (30%) and
// some incompressible ones (10%), interleaved as a packer would leave them.
std::string makeArchive(size_t inflatedBytes) {
  contentMaker make;
  testing::GrfWriter w;
  size_t small = 0, large = 0, noise = 0, count = 0;
  for (size_t total = 0; total < inflatedBytes; ++count) {
    std::string content;
    std::string name = "data\\bench\\" + std::to_string(count);
    if (noise * 10 < total) {
      content = make.Noise(make.Between(4 << 10, 2 << 20));
      noise += content.size();
      name += ".wav";
    } else if (large * 10 < total * 3) {
      content = make.Image(make.Between(1 << 20, 16 << 20));
      large += content.size();
      name += ".bmp";
    } else {
      const size_t n = make.Between(256, 32 << 10);
      content = (count % 2 == 0) ? make.Text(n) : make.Image(n);
      small += content.size();
      name += ".txt";
    }
    total += content.size();
    w.AddFile(name, content);
  }
  std::fprintf(stderr, "archive: %zu entries, %zu MB small, %zu MB large, %zu MB incompressible\n", w.records.size(),
               small >> 20, large >> 20, noise >> 20);
  return w.Build();
}

struct benchArchive {
  localFile lf;
  std::unique_ptr<GRF> grf;  // its entries drive the loops
  int64_t inflated = 0;
  uint32_t largest = 0;
};

std::unique_ptr<benchArchive> archive;

void prepare(const std::string& path, size_t megabytes) {
  const std::string tagged = path + "." + std::to_string(megabytes) + "mb";
  if (!platform::Stat(tagged).ok()) {
    if (Error err = platform::WriteFile(tagged, makeArchive(megabytes << 20))) {
      std::fprintf(stderr, "cannot write %s: %s\n", tagged.c_str(), err.message().c_str());
      std::exit(1);
    }
  }
  auto g = OpenGRF(tagged);
  if (!g.ok() || !g.value->Problems.empty()) {
    std::fprintf(stderr, "cannot read %s\n", tagged.c_str());
    std::exit(1);
  }
  const localFile lf{"bench.grf", tagged, g.value->Size};
  archive.reset(new benchArchive{lf, std::move(g.value), 0, 0});
  for (const GRFEntry& e : archive->grf->Entries) {
    archive->inflated += e.RealSize;
    archive->largest = std::max(archive->largest, e.RealSize);
  }
}

void BM_DeepCheck(benchmark::State& state) {
  silentReporter quiet;
  Reporter* previous = reporter;
  reporter = &quiet;
  for (auto _ : state) {
    Report r;
    Section& sec = r.Section("CLIENT FILES");
    checkGRFStructure(r, sec, archive->lf, true);
    if (!r.Problems.empty()) state.SkipWithError("the deep check found problems");
  }
  reporter = previous;
  state.SetBytesProcessed(state.iterations() * archive->inflated);
}

// The loops read each entry with one positioned read, as the checker does, and inflate
// it whole into one buffer. Like the checker, each pass over the archive starts with
// fresh buffers.
template <typename Inflate>
void entryLoop(benchmark::State& state, Inflate inflateInto) {
  for (auto _ : state) {
    std::vector<uint8_t> in;
    std::vector<uint8_t> out(archive->largest);
    auto file = platform::File::Open(archive->lf.Abs);
    uint32_t crcs = 0;
    for (const GRFEntry& e : archive->grf->Entries) {
      if (in.size() < e.CompSize) in.resize(e.CompSize);
      if (file.value.ReadAt(reinterpret_cast<char*>(in.data()), e.CompSize, int64_t{e.Offset} + 46)) {
        state.SkipWithError("read failed");
        return;
      }
      crcs ^= inflateInto(in.data(), e.CompSize, out.data(), e.RealSize);
    }
    benchmark::DoNotOptimize(crcs);
  }
  state.SetBytesProcessed(state.iterations() * archive->inflated);
}

void BM_LibdeflateLoop(benchmark::State& state) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  entryLoop(state, [d](const uint8_t* in, size_t n, uint8_t* out, size_t real) -> uint32_t {
    if (libdeflate_zlib_decompress(d, in, n, out, real, nullptr) != LIBDEFLATE_SUCCESS) std::abort();
    return libdeflate_crc32(0, out, real);
  });
  libdeflate_free_decompressor(d);
}

void BM_ZlibLoop(benchmark::State& state) {
  z_stream z{};
  inflateInit(&z);
  entryLoop(state, [&z](const uint8_t* in, size_t n, uint8_t* out, size_t real) -> uint32_t {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(real);
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    return static_cast<uint32_t>(crc32(0, out, static_cast<uInt>(real)));
  });
  inflateEnd(&z);
}

BENCHMARK(BM_DeepCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_LibdeflateLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ZlibLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string path = argc > 1 ? argv[1] : velmar::platform::TempDir() + "/velmar-bench.grf";
  const size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 500;
  velmar::prepare(path, megabytes);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
