/*
 * Turns an opened archive into the content list of a manifest. An archive that cannot be opened or
 * read ends early with null, after its warnings or notes. Past that point a list is returned, and
 * a damaged entry loses only its checksum. The checksums come from a single EntryCRCs call and are
 * matched to the entries by position.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grf.h"
#include "reporter.h"
#include "scan.h"
#include "scan_listing.h"
#include "util/format.h"

namespace velmar {

std::string indexingLabel(const localFile& lf) { return Sprintf("indexing %s", lf.Rel); }

std::unique_ptr<MGRF> describeGRF(const localFile& lf, const WorkerPool& pool, bool withCRC, const lineSink& sayLine,
                                  const byteCounter& counted, const readPacer& pace) {
  const auto say = [&sayLine](std::string_view format, const auto&... args) { sayLine(Sprintf(format, args...)); };
  auto opened = OpenGRF(std::string(lf.Abs), scannedFolder(lf));
  if (!opened.ok()) {
    say("  WARNING: %s: %v", lf.Rel, opened.err);
    return nullptr;
  }
  GRF& g = *opened.value;
  for (const std::string& p : g.Problems) say("  WARNING: %s is damaged on THIS machine: %s", lf.Rel, p);
  if (!g.Readable) {
    for (const std::string& n : g.Notes) say("  note: %s: %s", lf.Rel, n);
    return nullptr;
  }

  auto list = std::make_unique<MGRF>();
  list->Version = g.Version;
  list->Entries.reserve(g.Entries.size());
  // Made after the early returns, so an archive that gives no list shows no progress.
  std::optional<progress> shown;
  if (!counted) shown.emplace(indexingLabel(lf), lf.Size);
  // Stays empty without checksums; `sums` must then not be indexed.
  std::vector<const GRFEntry*> entries;
  if (withCRC) {
    entries.reserve(g.Entries.size());
    for (const GRFEntry& e : g.Entries) entries.push_back(&e);
  }
  // `shown` holds a value exactly when `counted` is empty, so one of the two can take the bytes.
  const std::vector<Result<uint32_t>> sums = g.EntryCRCs(
      entries, pool, [&](int64_t n) { counted ? counted(n) : shown->add(n); }, pace);
  int64_t bad = 0;
  for (size_t i = 0; i < g.Entries.size(); ++i) {
    const GRFEntry& e = g.Entries[i];
    // Wider than the checksum, so that -1 can mean "none": even 0xFFFFFFFF stays 4294967295 here.
    int64_t crc = -1;
    if (withCRC) {
      if (sums[i].ok()) {
        crc = sums[i].value;
      } else if (!sums[i].err.Is(errEncryptedEntry)) {
        ++bad;
      }
    }
    list->Add(nameToString(e.Name), e.RealSize, crc);
  }
  if (shown) shown->finish();
  if (bad > 0) {
    say("  WARNING: %d entries in %s are damaged on THIS machine; fix the reference client first", bad, lf.Rel);
  }
  say("  %s: %d files indexed", lf.Rel, g.Entries.size());
  return list;
}

}  // namespace velmar
