// The manifest: the server's description of a correct client, its JSON form (plain or
// gzip), and the encoding of GRF entry names as manifest text.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/arena.h"
#include "util/error.h"
#include "util/worker_pool.h"

namespace velmar {

// One file inside a GRF archive. Name views into the owning MGRF's name storage.
struct MEntry {
  std::string_view Name;
  uint32_t Size = 0;
  int64_t CRC = -1;  // -1: no checksum recorded
};

// The content list of one archive. Entry names live in storage owned by this object,
// so it moves but does not copy.
class MGRF {
 public:
  MGRF() = default;
  MGRF(MGRF&&) = default;
  MGRF& operator=(MGRF&&) = default;
  MGRF(const MGRF&) = delete;
  MGRF& operator=(const MGRF&) = delete;

  // Appends an entry, copying its name into this list's storage.
  void Add(std::string_view name, uint32_t size, int64_t crc);

  uint32_t Version = 0;
  std::vector<MEntry> Entries;

 private:
  TextArena names_;
};

struct MFile {
  std::string Path;
  int64_t Size = 0;
  std::string SHA256;
  std::unique_ptr<MGRF> GRF;  // null when the file has no content list
};

struct Manifest {
  int64_t Format = 0;
  std::string Name;
  std::string ClientVersion;
  std::string Created;
  std::string MainExe;
  std::vector<std::string> Ignore;
  std::vector<std::string> PresenceOnly;
  std::vector<MFile> Files;
};

// How much a manifest may hold. Each bound stands far above a real manifest (one of a
// million archive entries is 70 MB of JSON with strings of a few hundred bytes), so only
// a damaged or hostile one meets it; reading stops the moment one is passed, before
// the memory or the time it would take is spent.
struct ManifestBounds {
  int64_t TextBytes = int64_t{1} << 30;  // the JSON text, unpacked
  size_t StringBytes = size_t{1} << 20;  // one JSON string
  int Depth = 1 << 20;                   // arrays and objects inside each other
  size_t Files = 1000000;
  size_t Entries = 10000000;  // archive entries, all archives together
  size_t Patterns = 100000;   // "ignore" and "presence_only" together
  // Unpacking stops here: a download's time limit covers its unpacking too.
  std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
  std::chrono::milliseconds TimeLimit{0};  // what Deadline stands for, for the message
};

// A byte count as the bounds are written: "1 GiB", "64 KiB", "100 bytes".
std::string boundText(int64_t bytes);

// Decodes manifest bytes (gzip or plain JSON) with the format check.
Result<std::unique_ptr<Manifest>> parseManifest(std::string_view data, const ManifestBounds& bounds = {});
// Writes the manifest, gzip-compressed when the path ends in ".gz" in any case. A large
// manifest is compressed in pieces by `pool`, whose size does not change the bytes.
Error saveManifest(const Manifest& m, const std::string& path, const WorkerPool& pool = WorkerPool(1));

// Raw GRF entry name to manifest text: ASCII as is, clean EUC-KR as UTF-8, else "hex:...".
std::string nameToString(std::string_view raw);
// Manifest text back to the raw name.
std::string stringToName(std::string_view s);

}  // namespace velmar
