#include "check_manifest.h"

#include <cstddef>
#include <optional>
#include <set>

#include "check_files.h"
#include "check_grf.h"
#include "platform/platform.h"
#include "reporter.h"
#include "scan_hashes.h"
#include "util/format.h"
#include "util/path.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

constexpr const char* kVerifyLabel = "Verifying game files";

// The lists one comparison gathers before it writes them out.
struct Findings {
  int ok = 0;
  std::vector<std::string> missing, different, extra, risky;
  std::vector<std::string> repeated;  // manifest paths met again, under any letter case
};

std::string differenceLine(const localFile& lf, const MFile& mf) {
  if (lf.Size == 0) return Sprintf("%s is EMPTY (0 bytes), expected %s", lf.Rel, sizeStr(mf.Size));
  if (lf.Size == mf.Size) return Sprintf("%s: same size but different content (modified or corrupted)", lf.Rel);
  return Sprintf("%s: yours %s, official %s", lf.Rel, sizeStr(lf.Size), sizeStr(mf.Size));
}

// The digests of the manifest's files that are compared by content: present with the
// official size, neither ignored nor presence-only. Hashed together up front, several at
// once; `slot` gives each manifest entry's position in `sums`, or -1.
struct Digests {
  std::vector<Result<std::string>> sums;
  std::vector<ptrdiff_t> slot;
};

Digests hashMatchingSizes(const Manifest& m, const ScanMap& files, const matcher& ign, const matcher& presenceOnly) {
  Digests d;
  d.slot.assign(m.Files.size(), -1);
  std::vector<const localFile*> toHash;
  std::set<std::string> seen;  // a path the manifest repeats is decided by its first listing
  int64_t total = 0;           // only these are hashed, so only they count
  for (size_t i = 0; i < m.Files.size(); ++i) {
    const MFile& mf = m.Files[i];
    std::string key = fileKey(mf.Path);
    const localFile* lf = files.find(key);
    if (!seen.insert(std::move(key)).second) continue;
    if (lf == nullptr || lf->Size != mf.Size || ign.Match(mf.Path) || presenceOnly.Match(mf.Path)) continue;
    d.slot[i] = static_cast<ptrdiff_t>(toHash.size());
    toHash.push_back(lf);
    total += lf->Size;
  }
  progress pr(kVerifyLabel, total);
  const WorkerPool pool = configuredPool(toHash.empty() ? std::string() : std::string(toHash.front()->Abs));
  fileHashes hashes(std::move(toHash), pool);
  d.sums = hashes.Run([&] {
    // The file a reader is on, which a stalled read holds up; else the one being hashed.
    std::optional<size_t> shown = hashes.Reading();
    if (!shown) shown = hashes.Oldest();
    if (!shown) shown = hashes.Latest();
    if (shown) pr.label = Sprintf("Verifying %s", hashes.files()[*shown]->Rel);
    if (hashes.Done() > pr.done) pr.add(hashes.Done() - pr.done);
  });
  return d;
}

// Decides one manifest entry that exists locally and is neither ignored nor presence-only;
// `sum` is its digest when its size matches.
void compareFile(Report& r, Section& sec, const localFile& lf, const MFile& mf, const Result<std::string>* sum,
                 Findings& f) {
  if (sum != nullptr) {
    if (sum->err) {
      r.Problem("Cannot read %s: %v%s", lf.Rel, sum->err, platform::ReadErrorAdvice(sum->err));
      // An archive is still compared entry by entry: the error then names the entry it
      // hits, and other damage in the archive shows too.
      if (mf.GRF && isGRF(lf.Rel)) {
        compareGRF(r, sec, lf, mf);
        reporter->Step("files", kVerifyLabel);
      }
      return;
    }
    if (sum->value == mf.SHA256) {
      ++f.ok;
      return;
    }
  }
  // An archive may be packed differently and still hold the official content.
  if (mf.GRF && isGRF(lf.Rel)) {
    if (compareGRF(r, sec, lf, mf)) ++f.ok;
    reporter->Step("files", kVerifyLabel);
    return;
  }
  f.different.push_back(differenceLine(lf, mf));
}

void compareOfficialFiles(Report& r, Section& sec, const Manifest& m, const ScanMap& files, const matcher& ign,
                          std::set<std::string>& inManifest, Findings& f) {
  const matcher presenceOnly = newMatcher(m.PresenceOnly);
  const Digests digests = hashMatchingSizes(m, files, ign, presenceOnly);
  for (size_t i = 0; i < m.Files.size(); ++i) {
    const MFile& mf = m.Files[i];
    const std::string key = fileKey(mf.Path);
    if (!inManifest.insert(key).second) {
      f.repeated.push_back(mf.Path);
      continue;
    }
    if (ign.Match(mf.Path)) continue;
    const localFile* lf = files.find(key);
    if (lf == nullptr) {
      f.missing.push_back(Sprintf("%s (%s)", mf.Path, sizeStr(mf.Size)));
    } else if (presenceOnly.Match(mf.Path)) {
      ++f.ok;
    } else {
      const ptrdiff_t slot = digests.slot[i];
      compareFile(r, sec, *lf, mf, slot < 0 ? nullptr : &digests.sums[static_cast<size_t>(slot)], f);
    }
  }
}

std::string ownProgramPath() {
  Result<std::string> exe = platform::ExecutablePath();
  return exe.err ? std::string() : utf8::ToLower(path::Clean(exe.value));
}

// A program file right next to the game that the game or its patcher may load.
bool isRisky(const localFile& lf, const std::string& ownPath) {
  static const std::set<std::string, std::less<>> loadable = {".dll", ".asi", ".grf", ".exe"};
  return utf8::ToLower(path::Clean(lf.Abs)) != ownPath && !StartsWith(utf8::ToLower(lf.Rel), "unins") &&
         !Contains(lf.Rel, "/") && loadable.contains(LowerExt(lf.Rel));
}

void collectUnofficialFiles(const ScanMap& files, const std::set<std::string>& inManifest, Findings& f) {
  const std::string ownPath = ownProgramPath();
  for (std::string_view key : sortedKeys(files)) {
    if (inManifest.contains(std::string(key))) continue;
    const localFile& lf = files.at(key);
    f.extra.push_back(Sprintf("%s (%s)", lf.Rel, sizeStr(lf.Size)));
    if (isRisky(lf, ownPath)) f.risky.emplace_back(lf.Rel);
  }
}

void addBlock(Section& sec, const char* title, const std::vector<std::string>& items) {
  sec.Add("");
  sec.Add("%s", title);
  addList(sec, items);
}

void writeFindings(Report& r, Section& sec, const Findings& f) {
  if (!f.missing.empty()) {
    r.Problem("%d official file(s) are MISSING: %s", f.missing.size(), joinShort(f.missing, 5));
    addBlock(sec, "MISSING files:", f.missing);
  }
  if (!f.different.empty()) {
    r.Problem("%d file(s) are DIFFERENT from the official client: %s", f.different.size(), joinShort(f.different, 5));
    addBlock(sec, "DIFFERENT files:", f.different);
  }
  if (!f.extra.empty()) addBlock(sec, "EXTRA files (not part of the official client):", f.extra);
  if (!f.risky.empty()) {
    r.Warn(
        "Unofficial program files next to the game: %s. Files like these are loaded by the game or patcher and "
        "can cause crashes - remove them if you did not add them on purpose",
        Join(f.risky, ", "));
  }
}

}  // namespace

void compareWithManifest(Report& r, Section& sec, const Manifest& m, const ScanMap& files, const matcher& ign,
                         std::set<std::string>& inManifest) {
  const size_t start = sec.Lines.size();
  Findings f;
  compareOfficialFiles(r, sec, m, files, ign, inManifest, f);
  // The summary goes above whatever the archive comparisons wrote meanwhile. A path the
  // manifest lists twice is one file, counted once.
  std::vector<std::string> summary = {
      Sprintf("%d of %d official files are correct.", f.ok, m.Files.size() - f.repeated.size())};
  if (!f.repeated.empty()) {
    summary.push_back(Sprintf("The official file list names %d path(s) more than once; each is counted once: %s",
                              f.repeated.size(), joinShort(f.repeated, 5)));
  }
  sec.Lines.insert(sec.Lines.begin() + static_cast<std::ptrdiff_t>(start), summary.begin(), summary.end());
  collectUnofficialFiles(files, inManifest, f);
  writeFindings(r, sec, f);
  reporter->ProgressDone();
}

}  // namespace velmar
