// The manifest builder: scans and hashes a clean reference client and writes its manifest.
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "scan.h"
#include "scan_build.h"
#include "scan_hashes.h"
#include "scan_indexer.h"
#include "util/format.h"

namespace velmar {
namespace {

// RFC 3339 in UTC at whole seconds.
std::string utcNow() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss hms{now - day};
  return Sprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                 static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

Manifest startManifest(const makeOptions& o) {
  Manifest m;
  m.Format = 1;
  m.Name = "Velmar";
  m.ClientVersion = o.Label;
  m.Created = utcNow();
  m.MainExe = o.MainExe;
  m.Ignore = o.Ignore;
  m.PresenceOnly = o.PresenceOnly;
  return m;
}

// Every file's digest, several hashed at once, each file with its own progress line
// "checking " and its path while it is the oldest one still being hashed. With several
// workers, `whenAllStarted` runs once the last file has been handed out, when workers
// begin to idle.
std::vector<Result<std::string>> hashAll(const std::string& root, std::vector<const localFile*> files,
                                         const std::function<void()>& whenAllStarted) {
  const WorkerPool pool = configuredPool(root);
  fileHashes hashes(std::move(files));
  bool allStarted = false;
  std::optional<progress> shown;
  size_t shownAt = 0;
  const auto show = [&] {
    if (!allStarted && pool.size() > 1 && hashes.AllStarted()) {
      allStarted = true;
      whenAllStarted();
    }
    if (shown && hashes.Finished(shownAt)) {
      shown->add(hashes.Done(shownAt) - shown->done);
      shown->finish();
      shown.reset();
    }
    if (!shown) {
      const std::optional<size_t> oldest = hashes.Oldest();
      if (!oldest) return;
      shownAt = *oldest;
      const localFile& lf = *hashes.files()[shownAt];
      shown.emplace(Sprintf("checking %s", lf.Rel), lf.Size);
    }
    if (hashes.Done(shownAt) > shown->done) shown->add(hashes.Done(shownAt) - shown->done);
  };
  std::vector<Result<std::string>> sums = hashes.Run(pool, show);
  if (shown) shown->finish();
  return sums;
}

}  // namespace

Error makeManifest(const makeOptions& o, const lineSink& say) {
  std::vector<std::string> patterns = defaultIgnore();
  patterns.insert(patterns.end(), o.Ignore.begin(), o.Ignore.end());
  const ScanResult scan = scanFolder(o.Root, newMatcher(patterns));
  for (const std::string& e : scan.errors) say("  WARNING: " + e);
  if (scan.files.empty()) return Errorf("no files found in %s", o.Root);
  if (findCI(o.Root, o.MainExe).empty()) {
    say(Sprintf("  WARNING: %s was not found in %s - is this the right folder?", o.MainExe, o.Root));
  }

  Manifest m = startManifest(o);
  std::vector<const localFile*> files;
  for (std::string_view key : sortedKeys(scan.files)) files.push_back(&scan.files.at(key));
  archiveIndexer indexer(files, o.ContentCRC);
  std::vector<Result<std::string>> sums = hashAll(o.Root, files, [&indexer] { indexer.Start(); });
  int64_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const localFile& lf = *files[i];
    Result<std::string>& sum = sums[i];
    if (sum.err) return Errorf("%s: %w", lf.Rel, sum.err);
    MFile& f = m.Files.emplace_back();
    f.Path = lf.Rel;
    f.Size = lf.Size;
    f.SHA256 = std::move(sum.value);
    if (isGRF(lf.Rel)) f.GRF = indexer.Take(i, say);
    total += lf.Size;
  }
  say(Sprintf("  %d files, %.1f MB", m.Files.size(), static_cast<double>(total) / 1048576));
  return saveManifest(m, o.Out);
}

}  // namespace velmar
