#include "check.h"

#include <new>
#include <set>

#include "check_crashlogs.h"
#include "check_dataini.h"
#include "check_files.h"
#include "check_manifest.h"
#include "diag_probes.h"
#include "diag_virtualstore.h"
#include "diag_windows.h"
#include "manifest_patterns.h"
#include "manifest_sources.h"
#include "platform/platform.h"
#include "reporter.h"
#include "scan.h"
#include "version.h"

namespace velmar {
namespace {

std::string LocalTimestamp() {
  const platform::LocalTime t = platform::ToLocalTime(platform::Clock::now());
  const int off = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
  return Sprintf("%04d-%02d-%02d %02d:%02d:%02d %s%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                 t.utcOffsetMinutes < 0 ? "-" : "+", off / 60, off % 60);
}

std::vector<std::string> HeaderLines(const checkOptions& o) {
  std::vector<std::string> h;
  h.push_back(Sprintf("Velmar Client Checker v%s", version));
  h.push_back("Generated:     " + LocalTimestamp());
  h.push_back(Showf("Client folder: %s", o.Root));
  if (o.Manifest) {
    std::string version;
    if (!o.Manifest->ClientVersion.empty()) version = Showf(" (client %s)", o.Manifest->ClientVersion);
    h.push_back(Showf("Reference:     %s%s, created %s", o.ManifestSrc, version, o.Manifest->Created));
  } else {
    h.push_back(Showf("Reference:     none (%s) - only basic file checks were possible", o.ManifestErr));
  }
  return h;
}

matcher IgnoreMatcher(const checkOptions& o) {
  std::vector<std::string> patterns = defaultIgnore();
  if (o.Manifest) patterns.insert(patterns.end(), o.Manifest->Ignore.begin(), o.Manifest->Ignore.end());
  return newMatcher(patterns);
}

void AddMainExeLine(const checkOptions& o, const ScanMap& files, Report& r, Section& sec) {
  const std::string onDisk = findCI(o.Root, o.MainExe);
  if (onDisk.empty()) {
    r.Problem("%s is missing from the client folder", o.MainExe);
    return;
  }
  // The scanned file's own name: beside a case twin the listing's first match may be the other.
  if (const localFile* lf = files.find(fileKey(onDisk))) sec.Add("%s: %s", lf->Rel, sizeStr(lf->Size));
}

// Each file keeps its own size: the scan compared only the first of the two.
void WarnCaseTwins(const folderScan& scan, Report& r) {
  for (const caseTwin& t : scan.caseTwins) {
    const localFile* kept = scan.files.find(fileKey(t.kept));
    r.Warn(
        "%s (%s) and %s (%s) differ only in letter case: Windows keeps one file per name, so the game may read "
        "either - keep the right one and remove the other",
        t.kept, sizeStr(kept != nullptr ? kept->Size : 0), t.other, sizeStr(t.otherSize));
  }
}

// Runs one phase of the check. Memory is the one failure the lower units cannot hand
// back as a value: a phase that runs out of it ends there, what it held is freed, and
// the report says which phase was not finished, so that the rest still runs and the
// report is still saved. False when the phase did not finish.
bool runPhase(Report& r, std::string_view name, const std::function<void()>& phase) {
  try {
    phase();
    return true;
  } catch (const std::bad_alloc&) {
    r.Problem("The checker ran out of memory while %s; that part of the check could not be finished", name);
    return false;
  }
}

}  // namespace

void runChecks(const checkOptions& o, Report& r) {
  r.Header = HeaderLines(o);
  const matcher ign = IgnoreMatcher(o);
  folderScan scan;
  const bool scanned = runPhase(r, "checking the game folder", [&] {
    reporter->Step("folder", "Checking the game folder");
    folderChecks(r, o.Root, ign);
    scan = scanFolder(o.Root, ign);
    for (const auto& e : scan.errors) r.Problem("%s", e);
    WarnCaseTwins(scan, r);
  });

  Section& sec = r.Section("CLIENT FILES");
  if (scanned) {
    runPhase(r, "verifying the game files", [&] {
      AddMainExeLine(o, scan.files, r, sec);
      reporter->Step("files", "Verifying game files");
      std::set<std::string> inManifest;
      if (o.Manifest) {
        compareWithManifest(r, sec, *o.Manifest, scan.files, ign, inManifest);
      } else {
        basicFileChecks(r, sec, scan.files, o.Deep);
      }
      checkDataIni(r, sec, o.Root);
      checkProxyDLLs(r, o.Root, inManifest, o.Manifest != nullptr);
      platformFileChecks(r, scan.files);
    });
  } else {
    // Files the scan never reached would read as missing: the comparison is not made.
    r.Problem("The game files were not verified, as the check of the game folder could not be finished");
  }

  runPhase(r, "reading crash logs", [&] {
    reporter->Step("crash", "Reading crash logs");
    collectCrashLogs(r, o.Root);
  });

  if (o.NoSystem) return;
  runPhase(r, "collecting Windows information", [&] {
    reporter->Step("system", "Collecting Windows information");
    systemDiagnostics(r, o.Root, o.MainExe);
  });
}

runOutcome checkAndSave(const runRequest& rq, Report& r, const lineSink& say, const std::function<void()>& beforeSave) {
  runOutcome out;
  checkOptions& o = out.options;
  o.Root = rq.Root;
  o.MainExe = rq.Options.exe;
  o.Deep = rq.Options.deep;
  o.NoSystem = rq.NoSystem;
  ManifestSearch found;
  try {
    found = findManifest(rq.Options.manifest, o.Root, rq.Options.offline, say);
  } catch (const std::bad_alloc&) {
    found = {nullptr, "", "the checker ran out of memory while reading the official file list"};
  }
  o.Manifest = found.manifest;
  o.ManifestSrc = found.source;
  o.ManifestErr = found.error;
  // The manifest names the server's own executable unless the user named one.
  if (o.Manifest && !o.Manifest->MainExe.empty() && rq.Options.exe == kDefaultExe) o.MainExe = o.Manifest->MainExe;
  if (!o.Manifest) {
    say("No official file list available: " + o.ManifestErr);
    say("Running a deep check of the GRF files instead (this can take a few minutes)...");
    o.Deep = true;
  }
  runChecks(o, r);
  beforeSave();
  out.saved = r.Save(o.Root);
  if (out.saved.ok() || rq.CopyUnsaved) out.copied = copyToClipboard(r.Summary(kSummaryLimit)).ok();
  return out;
}

}  // namespace velmar
