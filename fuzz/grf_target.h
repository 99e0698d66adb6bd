// The archive target: the reader and the entry reader over arbitrary file bytes.
#pragma once

#include "fuzz/fuzz_common.h"
#include "grf.h"

namespace velmar::fuzz {

// Opens the archive at `path` and reads every entry's data.
inline void readWholeArchive(const std::string& path) {
  auto opened = OpenGRF(path);
  if (!opened.ok()) return;
  std::vector<uint8_t> buf;
  for (const GRFEntry& e : opened.value->Entries) (void)opened.value->EntryCRC(e, &buf);
}

}  // namespace velmar::fuzz
