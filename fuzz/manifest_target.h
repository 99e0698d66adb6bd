// The manifest target: the reader over arbitrary (decompressed or gzip) bytes, with the
// property that what it keeps stays within its bounds, whatever the input.
#pragma once

#include <string>
#include <string_view>

#include "fuzz/fuzz_common.h"
#include "manifest.h"

namespace velmar::fuzz {

// Bounds small enough for the fuzzer's inputs to reach, a gzip one inflating included.
inline ManifestBounds fuzzBounds() {
  ManifestBounds b;
  b.TextBytes = 1 << 20;
  b.StringBytes = 256;
  b.Depth = 16;
  b.Files = 32;
  b.Entries = 128;
  b.Patterns = 32;
  return b;
}

// The first record of m that passes a bound, or an empty string.
inline std::string pastBounds(const Manifest& m, const ManifestBounds& b) {
  auto longer = [&b](std::string_view s) { return s.size() > b.StringBytes; };
  if (m.Files.size() > b.Files) return Sprintf("%d files", m.Files.size());
  if (m.Ignore.size() + m.PresenceOnly.size() > b.Patterns) return "too many patterns";
  for (const std::string& s : {m.Name, m.ClientVersion, m.Created, m.MainExe}) {
    if (longer(s)) return "a header text of " + std::to_string(s.size()) + " bytes";
  }
  for (const auto* list : {&m.Ignore, &m.PresenceOnly}) {
    for (const std::string& s : *list) {
      if (longer(s)) return "a pattern of " + std::to_string(s.size()) + " bytes";
    }
  }
  size_t entries = 0;
  for (const MFile& f : m.Files) {
    if (longer(f.Path) || longer(f.SHA256)) return "a file's text past the string bound";
    if (!f.GRF) continue;
    entries += f.GRF->Entries.size();
    for (const MEntry& e : f.GRF->Entries) {
      if (longer(e.Name)) return "an entry name of " + std::to_string(e.Name.size()) + " bytes";
    }
  }
  return entries > b.Entries ? Sprintf("%d archive entries", entries) : std::string();
}

// Decodes the bytes as a manifest twice: with the checker's own bounds (a crash or a
// sanitizer report is a fault) and with small ones, where a manifest read whole must
// keep within them. The fuzz run also stops any single allocation past a few MiB.
inline std::string readManifest(std::string_view data) {
  (void)parseManifest(data);
  const ManifestBounds bounds = fuzzBounds();
  Result<std::unique_ptr<Manifest>> small = parseManifest(data, bounds);
  return small.ok() ? pastBounds(*small.value, bounds) : std::string();
}

}  // namespace velmar::fuzz
