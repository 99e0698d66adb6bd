// The measured pieces of the checker, and their bare references, as one program of
// subcommands, so that bench/run.sh can time each beside its reference in separate
// processes (hyperfine) and read their peak memory (/usr/bin/time).
//
// Checker code:
//   scan DIR                   scanFolder with the built-in ignore list
//   hash FILE                  hashFile
//   deep GRF...                checkGRFStructure with the deep pass, one archive after another
//   load MANIFEST              loadManifest
//   compare MANIFEST GRF       compareGRF of the archive against the manifest's entry of the same name
// References:
//   loop-libdeflate GRF...     read each plain entry with one positioned read, inflate it
//   loop-zlib GRF...           whole into one buffer and take its CRC-32
//   ref-load MANIFEST          read the file, gunzip it whole, RapidJSON SAX into plain records
// Inputs:
//   make-tree DIR              100 x 10 folders of 100 small files each
//   make-manifest OUT          a manifest of 1,000,000 archive entries, gzip-compressed
//   grf-info GRF...            entries, largest stored and inflated entry, table sizes
#include <libdeflate.h>
#include <rapidjson/reader.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "check_grf.h"
#include "grf.h"
#include "manifest.h"
#include "manifest_json.h"
#include "manifest_sources.h"
#include "platform/platform.h"
#include "reporter.h"
#include "scan.h"

using namespace velmar;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "driver: %s\n", what.c_str());
  std::exit(1);
}

class silentReporter : public Reporter {
 public:
  void Progress(std::string_view, int64_t, int64_t) override {}
  void ProgressDone() override {}
  void Step(std::string_view, std::string_view) override {}
};

std::unique_ptr<GRF> openArchive(const std::string& path) {
  auto g = OpenGRF(path);
  if (!g.ok()) die("cannot open " + path + ": " + g.err.message());
  if (!g.value->Readable || !g.value->Problems.empty()) die("archive has problems: " + path);
  return std::move(g.value);
}

// ---- deep check and its references ----

int deep(int n, char** paths) {
  silentReporter quiet;
  reporter = &quiet;
  size_t problems = 0;
  for (int i = 0; i < n; ++i) {
    Result<platform::FileInfo> info = platform::Stat(paths[i]);
    if (!info.ok()) die(std::string("cannot stat ") + paths[i]);
    Report r;
    Section& sec = r.Section("CLIENT FILES");
    checkGRFStructure(r, sec, localFile{paths[i], paths[i], info.value.size}, true);
    problems += r.Problems.size();
  }
  std::printf("%zu problems\n", problems);
  return problems == 0 ? 0 : 1;
}

// The entry-by-entry comparison alone: the manifest's entry whose path ends in the
// archive's file name, against the archive.
int compare(const char* manifestPath, const char* grf) {
  silentReporter quiet;
  reporter = &quiet;
  auto m = loadManifest(manifestPath);
  if (!m.ok()) die(m.err.message());
  Result<platform::FileInfo> info = platform::Stat(grf);
  if (!info.ok()) die(std::string("cannot stat ") + grf);
  const std::string name = std::filesystem::path(grf).filename().string();
  for (const MFile& mf : m.value->Files) {
    if (!mf.GRF || std::filesystem::path(mf.Path).filename().string() != name) continue;
    Report r;
    Section& sec = r.Section("CLIENT FILES");
    const bool same = compareGRF(r, sec, localFile{name, grf, info.value.size}, mf);
    std::printf("%s\n", same ? "contents match" : "contents differ");
    return same ? 0 : 1;
  }
  die(std::string("no archive entry in the manifest for ") + name);
}

// A pass over every plainly stored entry, as minimal as it gets: the table comes from
// the checker's reader, each entry is read with one positioned read and inflated whole
// into one buffer of the largest inflated size, as is its CRC.
template <typename Inflate>
int entryLoop(int n, char** paths, Inflate inflateInto) {
  uint32_t crcs = 0;
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<GRF> g = openArchive(paths[i]);
    uint32_t largest = 0;
    for (const GRFEntry& e : g->Entries) largest = std::max(largest, e.RealSize);
    std::vector<uint8_t> in;
    std::vector<uint8_t> out(largest);
    Result<platform::File> file = platform::File::Open(paths[i]);
    if (!file.ok()) die(std::string("cannot open ") + paths[i]);
    for (const GRFEntry& e : g->Entries) {
      if (!isPlainFile(e) || e.RealSize == 0) continue;
      if (in.size() < e.CompSize) in.resize(e.CompSize);
      if (file.value.ReadAt(reinterpret_cast<char*>(in.data()), e.CompSize, int64_t{e.Offset} + 46)) die("read failed");
      crcs ^= inflateInto(in.data(), e.CompSize, out.data(), e.RealSize);
    }
  }
  std::printf("%08x\n", crcs);
  return 0;
}

int loopLibdeflate(int n, char** paths) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  int rc = entryLoop(n, paths, [d](const uint8_t* in, size_t len, uint8_t* out, size_t real) -> uint32_t {
    size_t used = 0;
    if (libdeflate_zlib_decompress_ex(d, in, len, out, real, &used, nullptr) != LIBDEFLATE_SUCCESS) die("inflate");
    return libdeflate_crc32(0, out, real);
  });
  libdeflate_free_decompressor(d);
  return rc;
}

int loopZlib(int n, char** paths) {
  z_stream z{};
  inflateInit(&z);
  int rc = entryLoop(n, paths, [&z](const uint8_t* in, size_t len, uint8_t* out, size_t real) -> uint32_t {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(len);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(real);
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) die("inflate");
    return static_cast<uint32_t>(crc32(0, out, static_cast<uInt>(real)));
  });
  inflateEnd(&z);
  return rc;
}

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// One line per archive: entries, largest stored entry, largest inflated entry, the
// packed and inflated table, all in bytes.
int grfInfo(int n, char** paths) {
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<GRF> g = openArchive(paths[i]);
    uint32_t stored = 0, inflated = 0;
    int64_t total = 0;
    for (const GRFEntry& e : g->Entries) {
      stored = std::max(stored, e.CompSize);
      inflated = std::max(inflated, e.RealSize);
      total += e.RealSize;
    }
    Result<platform::File> f = platform::File::Open(paths[i]);
    unsigned char header[46], table[8];
    if (!f.ok() || f.value.ReadAt(reinterpret_cast<char*>(header), 46, 0) ||
        f.value.ReadAt(reinterpret_cast<char*>(table), 8, int64_t{le32(header + 30)} + 46)) {
      die(std::string("cannot read the header of ") + paths[i]);
    }
    std::printf(
        "%s entries=%zu largest_stored=%u largest_inflated=%u inflated_total=%lld table_packed=%u "
        "table_inflated=%u\n",
        paths[i], g->Entries.size(), stored, inflated, static_cast<long long>(total), le32(table), le32(table + 4));
  }
  return 0;
}

// ---- manifest loading and its reference ----

size_t entryCount(const Manifest& m) {
  size_t n = 0;
  for (const MFile& f : m.Files) n += f.GRF ? f.GRF->Entries.size() : 0;
  return n;
}

int load(const char* path) {
  auto r = loadManifest(path);
  if (!r.ok()) die(r.err.message());
  std::printf("%zu files, %zu entries\n", r.value->Files.size(), entryCount(*r.value));
  return 0;
}

// The reference: no case folding, no name decoding, no checks beyond the syntax.
struct refEntry {
  std::string name;
  uint32_t size = 0;
  int64_t crc = 0;
};

struct refHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, refHandler> {
  std::vector<refEntry> entries;
  int depth = 0;  // arrays and objects open
  int element = 0;
  refEntry cur;

  bool StartArray() {
    ++depth;
    element = 0;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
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
    if (depth == 6) {
      cur.name.assign(s, n);
      ++element;
    }
    return true;
  }
  bool Number(int64_t v) {
    if (depth != 6) return true;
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

std::string readAll(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) die(std::string("cannot open ") + path);
  std::string data;
  char buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
  std::fclose(f);
  return data;
}

std::string gunzipAll(const std::string& gz) {
  uint32_t isize;
  std::memcpy(&isize, gz.data() + gz.size() - 4, 4);
  std::string out(isize, '\0');
  z_stream zs{};
  inflateInit2(&zs, 16 + MAX_WBITS);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (inflate(&zs, Z_FINISH) != Z_STREAM_END) die("gunzip failed");
  inflateEnd(&zs);
  return out;
}

int refLoad(const char* path) {
  std::string json = gunzipAll(readAll(path));
  refHandler h;
  rapidjson::Reader reader;
  rapidjson::StringStream in(json.c_str());
  if (!reader.Parse(in, h)) die("JSON parse failed");
  std::printf("%zu entries\n", h.entries.size());
  return 0;
}

// ---- inputs ----

int makeTree(const std::string& root) {
  for (int t = 0; t < 100; ++t) {
    for (int s = 0; s < 10; ++s) {
      char dir[64];
      std::snprintf(dir, sizeof dir, "/Data%02d/Sprite%d", t, s);
      const std::string folder = root + dir;
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (ec) die(folder + ": " + ec.message());
      for (int f = 0; f < 100; ++f) {
        char name[32], content[8];
        std::snprintf(name, sizeof name, "/Monster_%02d.spr", f);
        std::snprintf(content, sizeof content, "%02d", f);
        if (Error err = platform::WriteFile(folder + name, content)) die(err.message());
      }
    }
  }
  return 0;
}

// Names like a real client's: folders, Korean file names, numbers; four archives share
// the million entries, and ten thousand loose files stand beside them.
int makeManifest(const std::string& out) {
  constexpr int kEntries = 1000000, kArchives = 4;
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
    for (int i = a; i < kEntries; i += kArchives) {
      std::string name = std::string(kFolders[i % 4]) + "\xeb\xac\xbc\xea\xb1\xb4_" + std::to_string(i) + ".bmp";
      f.GRF->Add(name, static_cast<uint32_t>(i * 37),
                 i % 5 == 0 ? -1 : static_cast<int64_t>(i) * 2654435761 % 4294967296);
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
  std::printf("JSON %zu bytes\n", writeManifestJSON(m).size());
  if (Error err = saveManifest(m, out)) die(err.message());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  const int n = argc - 2;
  char** args = argv + 2;
  if (cmd == "scan" && n == 1) {
    folderScan scan = scanFolder(args[0], newMatcher(defaultIgnore()));
    std::printf("%zu files, %zu errors\n", scan.files.size(), scan.errors.size());
    std::fflush(stdout);
    // Leaves without freeing the map: the scan is what is timed, not the clean-up that
    // a check run does once at its end.
    std::_Exit(0);
  }
  if (cmd == "hash" && n == 1) {
    silentReporter quiet;
    reporter = &quiet;
    Result<platform::FileInfo> info = platform::Stat(args[0]);
    if (!info.ok()) die(std::string("cannot stat ") + args[0]);
    Result<std::string> digest = hashFile({"bench", args[0], info.value.size});
    std::printf("%s\n", digest.ok() ? digest.value.c_str() : digest.err.message().c_str());
    return digest.ok() ? 0 : 1;
  }
  if (cmd == "deep" && n >= 1) return deep(n, args);
  if (cmd == "loop-libdeflate" && n >= 1) return loopLibdeflate(n, args);
  if (cmd == "loop-zlib" && n >= 1) return loopZlib(n, args);
  if (cmd == "grf-info" && n >= 1) return grfInfo(n, args);
  if (cmd == "load" && n == 1) return load(args[0]);
  if (cmd == "compare" && n == 2) return compare(args[0], args[1]);
  if (cmd == "ref-load" && n == 1) return refLoad(args[0]);
  if (cmd == "make-tree" && n == 1) return makeTree(args[0]);
  if (cmd == "make-manifest" && n == 1) return makeManifest(args[0]);
  std::fprintf(stderr,
               "usage: %s scan DIR | hash FILE | deep GRF... | loop-libdeflate GRF... | loop-zlib GRF... |\n"
               "       grf-info GRF... | load MANIFEST | compare MANIFEST GRF | ref-load MANIFEST | make-tree DIR |\n"
               "       make-manifest OUT\n",
               argv[0]);
  return 2;
}
