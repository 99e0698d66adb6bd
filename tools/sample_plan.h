// What a sample client holds: its archives with their entries and its loose files,
// each with a size. Planning decides names and sizes only; writing makes the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sample_random.h"

namespace velmar::sample {

// The server's own archive, loaded first, and the second data archive.
inline constexpr const char* kServerArchive = "velmar.grf";
inline constexpr const char* kSecondArchive = "rdata.grf";

struct PlannedEntry {
  std::string name;  // UTF-8 with "\" separators; stored in EUC-KR
  std::string ext;   // lower case, with the dot
  int64_t size = 0;
};

struct PlannedArchive {
  std::string file;  // name in the client folder
  std::vector<PlannedEntry> entries;
};

struct PlannedFile {
  std::string rel;  // "/" separators
  std::string ext;
  int64_t size = 0;
  std::string text;  // the whole content when set (DATA.INI); else generated
};

struct ClientPlan {
  std::vector<PlannedArchive> archives;  // in DATA.INI's load order
  std::vector<PlannedFile> files;
};

// A client of about `size` bytes on disk. The server's own archive comes first in the
// load order, the main data archive last.
ClientPlan PlanClient(int64_t size, const Rng& rng);

}  // namespace velmar::sample
