// The manifest builder: scans and hashes a clean reference client and writes its manifest.
#include <chrono>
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
// "checking " and its path while it is the oldest one still being hashed.
std::vector<Result<std::string>> hashAll(fileHashes& hashes) {
  std::optional<progress> shown;
  size_t shownAt = 0;
  const auto show = [&] {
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
  std::vector<Result<std::string>> sums = hashes.Run(show);
  if (shown) shown->finish();
  return sums;
}

// A file written to while it was hashed: its size is not the listed one, or it was
// modified after the hashing began (less a margin for coarse file times).
bool changedSince(const localFile& lf, platform::Clock::time_point start) {
  Result<platform::FileInfo> now = platform::Lstat(std::string(lf.Abs));
  return !now.ok() || now.value.size != lf.Size || now.value.modified >= start;
}

constexpr int kHashTries = 3;

// Hashes a file until one pass finds it the same before and after and reads exactly
// its size; its digest and that size, or an error once it kept changing.
Result<std::string> hashSteady(const localFile& lf, int64_t* size) {
  const std::string abs(lf.Abs);
  for (int i = 0; i < kHashTries; ++i) {
    Result<platform::FileInfo> before = platform::Lstat(abs);
    if (!before.ok()) return before.err;
    int64_t read = 0;
    Result<std::string> sum = hashFileCounted(lf, [&read](int64_t n) { read += n; });
    if (!sum.ok()) return sum.err;
    Result<platform::FileInfo> after = platform::Lstat(abs);
    if (after.ok() && read == before.value.size && after.value.size == read &&
        after.value.modified == before.value.modified) {
      *size = read;
      return sum;
    }
  }
  return Errorf(
      "the file kept changing while it was hashed (%d tries) - stop whatever writes to it, then build the "
      "manifest again",
      kHashTries);
}

// What the reference folder holds that no manifest can list as it is: links and other
// odd entries are named and left out, a twin in letter case is named; a name that
// reads neither as UTF-8 nor as the game's code page stops the build.
Error reviewScan(const folderScan& scan, const lineSink& say) {
  for (const std::string& e : scan.errors) say("  WARNING: " + e);
  for (const std::string& s : scan.skipped) say("  WARNING: left out, not a regular file: " + s);
  for (const caseTwin& t : scan.caseTwins) {
    say(Sprintf("  WARNING: %s and %s differ only in letter case; only %s is listed", t.kept, t.other, t.kept));
  }
  if (scan.undecodable.empty()) return {};
  return Errorf(
      "the file name of %s is neither UTF-8 nor the game's code page (CP949), so the manifest cannot name "
      "it - rename the file",
      scan.undecodable.front());
}

}  // namespace

Error makeManifest(const makeOptions& o, const lineSink& say) {
  std::vector<std::string> patterns = defaultIgnore();
  patterns.insert(patterns.end(), o.Ignore.begin(), o.Ignore.end());
  const folderScan scan = scanFolder(o.Root, newMatcher(patterns));
  if (Error err = reviewScan(scan, say)) return err;
  if (scan.files.empty()) return Errorf("no files found in %s", o.Root);
  if (findCI(o.Root, o.MainExe).empty()) {
    say(Sprintf("  WARNING: %s was not found in %s - is this the right folder?", o.MainExe, o.Root));
  }

  Manifest m = startManifest(o);
  std::vector<const localFile*> files;
  for (std::string_view key : sortedKeys(scan.files)) files.push_back(&scan.files.at(key));
  const platform::Clock::time_point start = platform::Clock::now() - std::chrono::seconds(2);
  const WorkerPool pool = configuredPool(o.Root);
  // One file read at a time, on an SSD too: each archive's listing follows right behind
  // its hashing, and the listings run one after another.
  fileHashes hashes(files, WorkerPool(pool.size(), 1));
  archiveIndexer indexer(files, o.ContentCRC);
  indexer.Start(hashes);
  std::vector<Result<std::string>> sums = hashAll(hashes);
  int64_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const localFile& lf = *files[i];
    Result<std::string>& sum = sums[i];
    int64_t size = lf.Size;
    if (!sum.err && changedSince(lf, start)) sum = hashSteady(lf, &size);
    if (sum.err) return Errorf("%s: %w", lf.Rel, sum.err);
    MFile& f = m.Files.emplace_back();
    f.Path = lf.Rel;
    f.Size = size;
    f.SHA256 = std::move(sum.value);
    if (isGRF(lf.Rel)) f.GRF = indexer.Take(i, say);
    total += lf.Size;
  }
  say(Sprintf("  %d files, %.1f MB", m.Files.size(), static_cast<double>(total) / 1048576));
  return saveManifest(m, o.Out, pool);
}

}  // namespace velmar
