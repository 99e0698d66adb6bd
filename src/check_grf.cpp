#include "check_grf.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "grf.h"
#include "reporter.h"
#include "util/arena.h"
#include "util/format.h"

namespace velmar {

namespace {

// Opens the archive and copies the reader's problems into the report. Null after an
// open failure, which is reported too. The archive closes when the pointer goes.
std::unique_ptr<GRF> openForCheck(Report& r, const localFile& lf) {
  auto opened = OpenGRF(std::string(lf.Abs), scannedFolder(lf));
  if (!opened.ok()) {
    r.Problem("Cannot open %s: %v", lf.Rel, opened.err);
    return nullptr;
  }
  for (const std::string& p : opened.value->Problems) r.Problem("%s: %s", lf.Rel, p);
  return std::move(opened.value);
}

void addNotes(Section& sec, const localFile& lf, const GRF& g) {
  for (const std::string& n : g.Notes) sec.Add("%s: %s", lf.Rel, n);
}

// Unpacks entries of an archive on the workers under the "files" step, counting stored
// bytes; each entry's result at its position in `entries`.
std::vector<Result<uint32_t>> unpack(const GRF& g, const localFile& lf, const std::vector<const GRFEntry*>& entries) {
  int64_t total = 0;
  for (const GRFEntry* e : entries) total += e->CompSize;
  progress pr(Sprintf("Checking inside %s", lf.Rel), total);
  reporter->Step("files", Sprintf("Checking the files inside %s", lf.Rel));
  std::vector<Result<uint32_t>> sums =
      g.EntryCRCs(entries, configuredPool(std::string(lf.Abs)), [&pr](int64_t n) { pr.add(n); });
  pr.finish();
  return sums;
}

// One entry whose content is read and compared with the manifest's CRC. Its name is
// only rendered when it turns out to differ.
struct job {
  const GRFEntry* e;
  const MEntry* m;
};

struct comparison {
  std::vector<std::string> missing, sizeDiff, contentDiff, damaged;
  int64_t extra = 0;
  std::vector<job> jobs;
};

// The archive's entries by name key. The keys live in a TextArena rather than one
// string each, which for the hundreds of thousands of entries of a big archive saves
// tens of MB; `official` marks the keys that the manifest lists too.
class localEntries {
 public:
  explicit localEntries(const GRF& g) {
    byKey_.reserve(g.Entries.size());
    for (const GRFEntry& e : g.Entries) {
      // A later duplicate wins.
      byKey_.insert_or_assign(keys_.Copy(entryKey(e.Name)), slot{&e, false});
    }
  }

  // The entry under `key`, marked as one the manifest lists; null when there is none.
  const GRFEntry* FindOfficial(std::string_view key) {
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) return nullptr;
    found->second.official = true;
    return found->second.e;
  }

  int64_t UnofficialCount() const {
    int64_t n = 0;
    for (const auto& [key, s] : byKey_) n += s.official ? 0 : 1;
    return n;
  }

 private:
  struct slot {
    const GRFEntry* e;
    bool official;
  };
  TextArena keys_;
  std::unordered_map<std::string_view, slot> byKey_;
};

// Matches the manifest's entries with the archive's by name key: what is missing, what
// differs in size, and which contents need reading.
comparison planComparison(const GRF& g, const MGRF& official) {
  localEntries local(g);
  comparison c;
  c.jobs.reserve(official.Entries.size());
  for (const MEntry& m : official.Entries) {
    const std::string raw = stringToName(m.Name);
    const GRFEntry* found = local.FindOfficial(entryKey(raw));
    if (found == nullptr) {
      c.missing.push_back(displayName(raw));
      continue;
    }
    const GRFEntry& e = *found;
    if (e.RealSize != m.Size) {
      c.sizeDiff.push_back(Sprintf("%s (yours %d bytes, official %d)", displayName(raw), e.RealSize, m.Size));
    } else if (m.CRC >= 0 && isPlainFile(e)) {
      c.jobs.push_back(job{&e, &m});
    }
  }
  c.extra = local.UnofficialCount();
  return c;
}

// Reads the contents to verify, front to back through the archive.
void verifyContents(const GRF& g, const localFile& lf, comparison& c) {
  std::stable_sort(c.jobs.begin(), c.jobs.end(), [](const job& a, const job& b) { return a.e->Offset < b.e->Offset; });
  std::vector<const GRFEntry*> entries;
  entries.reserve(c.jobs.size());
  for (const job& j : c.jobs) entries.push_back(j.e);
  const std::vector<Result<uint32_t>> sums = unpack(g, lf, entries);
  for (size_t i = 0; i < c.jobs.size(); ++i) {
    const job& j = c.jobs[i];
    const Result<uint32_t>& sum = sums[i];
    if (!sum.ok()) {
      c.damaged.push_back(displayName(stringToName(j.m->Name)) + ": " + sum.err.message());
    } else if (sum.value != static_cast<uint32_t>(j.m->CRC)) {
      c.contentDiff.push_back(displayName(stringToName(j.m->Name)));
    }
  }
}

bool reportComparison(Report& r, Section& sec, const localFile& lf, const MFile& mf, const GRF& g,
                      const comparison& c) {
  sec.Add("");
  if (c.missing.empty() && c.sizeDiff.empty() && c.contentDiff.empty() && c.damaged.empty() && g.Problems.empty()) {
    sec.Add("%s: packed differently from the official file, but all %d files inside match - OK", lf.Rel,
            mf.GRF->Entries.size());
    if (c.extra > 0) sec.Add("  (%d extra files inside that the official file does not have)", c.extra);
    return true;
  }
  r.Problem(
      "%s does not match the official file: %d missing inside, %d different size, %d different content, %d "
      "damaged",
      lf.Rel, c.missing.size(), c.sizeDiff.size(), c.contentDiff.size(), c.damaged.size());
  sec.Add("%s (yours %s, official %s, %d files inside, %d extra):", lf.Rel, sizeStr(lf.Size), sizeStr(mf.Size),
          g.Entries.size(), c.extra);
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"missing inside", &c.missing},
      {"different size", &c.sizeDiff},
      {"different content", &c.contentDiff},
      {"damaged", &c.damaged},
  };
  for (const auto& [title, items] : lists) {
    if (items->empty()) continue;
    sec.Add("  %s:", title);
    addList(sec, *items);
  }
  return false;
}

}  // namespace

std::string entryKey(std::string_view raw) {
  std::string key(raw);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (c == '/') {
      c = '\\';
    }
  }
  return key;
}

bool compareGRF(Report& r, Section& sec, const localFile& lf, const MFile& mf) {
  std::unique_ptr<GRF> g = openForCheck(r, lf);
  if (!g) return false;
  if (!g->Readable) {
    if (g->Problems.empty()) {
      r.Problem("%s is different from the official file (yours %s, official %s) and cannot be read", lf.Rel,
                sizeStr(lf.Size), sizeStr(mf.Size));
    }
    addNotes(sec, lf, *g);
    return false;
  }
  comparison c = planComparison(*g, *mf.GRF);
  verifyContents(*g, lf, c);
  return reportComparison(r, sec, lf, mf, *g, c);
}

void checkGRFStructure(Report& r, Section& sec, const localFile& lf, bool deep) {
  std::unique_ptr<GRF> g = openForCheck(r, lf);
  if (!g) return;
  addNotes(sec, lf, *g);
  if (!g->Readable) return;
  sec.Add("%s: GRF 0x%X, %s, %d files inside", lf.Rel, g->Version, sizeStr(g->Size), g->Entries.size());
  if (!g->TruncatedEntries.empty()) {
    sec.Add("  files cut off at the end of %s:", lf.Rel);
    addList(sec, g->TruncatedEntries);
  }
  if (!deep) return;

  std::vector<const GRFEntry*> entries;
  entries.reserve(g->Entries.size());
  for (const GRFEntry& e : g->Entries) entries.push_back(&e);
  const std::vector<Result<uint32_t>> sums = unpack(*g, lf, entries);
  std::vector<std::string> damaged;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Error& err = sums[i].err;
    if (err && !err.Is(errEncryptedEntry)) damaged.push_back(displayName(entries[i]->Name) + ": " + err.message());
  }
  if (damaged.empty()) {
    sec.Add("  deep check: every file inside unpacks correctly");
    return;
  }
  r.Problem("%s: %d file(s) inside are damaged", lf.Rel, damaged.size());
  sec.Add("  damaged files inside %s:", lf.Rel);
  addList(sec, damaged);
}

}  // namespace velmar
