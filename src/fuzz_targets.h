// What each fuzz target does with one input. The fuzz targets and the test that replays
// saved crash inputs (tests/fuzz-regressions/) share these functions, so a fixed crash
// stays covered by the ordinary test run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "grf.h"
#include "manifest.h"

namespace velmar::fuzz {

// Opens the archive at `path` and reads every entry's data.
inline void readWholeArchive(const std::string& path) {
  auto opened = OpenGRF(path);
  if (!opened.ok()) return;
  std::vector<uint8_t> buf;
  for (const GRFEntry& e : opened.value->Entries) (void)opened.value->EntryCRC(e, &buf);
}

inline void readManifest(std::string_view data) { (void)parseManifest(data); }

}  // namespace velmar::fuzz
