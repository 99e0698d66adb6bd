// The archive target: the reader and the entry reader over arbitrary file bytes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "grf.h"

namespace velmar::fuzz {

// The most stored bytes the entry reader keeps for one entry, whatever its record claims.
inline constexpr size_t kStoredBufferBound = size_t{16} << 20;
// Claims up to this far past the input are backed by a hole in the file, as a sparse
// archive backs them on disk, so that they are read instead of refused.
inline constexpr uintmax_t kHole = uintmax_t{48} << 20;

// Reads every entry's data one after another; a description of the first buffer that
// grew past its bound, or "".
inline std::string readEntriesOneByOne(GRF& g) {
  std::vector<uint8_t> buf;
  for (const GRFEntry& e : g.Entries) {
    (void)g.EntryCRC(e, &buf);
    if (buf.size() > kStoredBufferBound) return Sprintf("%d stored bytes held for one entry", buf.size());
  }
  return {};
}

// Opens the archive at `path` and reads every entry's data. When records claim data
// past the end, the file gets a hole after it and is read again, on two workers as the
// checks read; libFuzzer's malloc limit then holds the workers' buffers to their bound.
inline std::string readWholeArchive(const std::string& path) {
  auto opened = OpenGRF(path);
  if (!opened.ok()) return {};
  if (std::string held = readEntriesOneByOne(*opened.value); !held.empty()) return held;
  if (opened.value->TruncatedEntries.empty()) return {};
  opened.value->Close();
  std::error_code failed;
  std::filesystem::resize_file(std::filesystem::path(path), opened.value->Size + kHole, failed);
  if (failed) return {};
  auto backed = OpenGRF(path);
  if (!backed.ok()) return {};
  std::vector<const GRFEntry*> entries;
  for (const GRFEntry& e : backed.value->Entries) entries.push_back(&e);
  (void)backed.value->EntryCRCs(entries, WorkerPool(2), [](int64_t) {});
  return readEntriesOneByOne(*backed.value);
}

}  // namespace velmar::fuzz
