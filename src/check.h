// The check run shared by both front ends: header lines, phases, and every check in
// its fixed order, all writing into one Report.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "manifest.h"
#include "report.h"
#include "reporter.h"
#include "util/error.h"

namespace velmar {

inline constexpr const char* kDefaultExe = "Velmar.exe";

using ManifestRef = std::shared_ptr<const Manifest>;

struct checkOptions {
  std::string Root;      // absolute path of the client folder
  ManifestRef Manifest;  // null when none could be obtained
  std::string ManifestSrc;
  std::string ManifestErr;
  std::string MainExe;
  bool Deep = false;  // only the basic file checks (no manifest) consult it
  bool NoSystem = false;
};

// Fills `r`, which the caller created empty. Never fails: whatever goes wrong inside
// becomes a line of the report.
void runChecks(const checkOptions& o, Report& r);

// The player's choices for a run as the command line gives them: what start-up hands to
// the window, and what the text mode runs from.
struct cliOptions {
  std::string folder;    // the client folder as given, or empty
  std::string exe;       // the game executable's name as given (kDefaultExe when not)
  std::string manifest;  // the manifest file or URL as given, or empty
  bool deep = false;
  bool offline = false;
};

// What a front end asks of one run.
struct runRequest {
  std::string Root;    // absolute path of the client folder, located or picked by the front end
  cliOptions Options;  // the rest of the player's choices; its folder is not read
  bool NoSystem = false;
  bool CopyUnsaved = false;  // the window copies the summary even when saving failed
};

// What a front end tells the player about, besides the report itself.
struct runOutcome {
  checkOptions options;       // the run as it went: its manifest or why there was none
  Result<std::string> saved;  // where the report was saved
  bool copied = false;        // the summary is on the clipboard
};

// A whole run as both front ends make it: obtains the manifest (announcing a download
// to `say`), picks the game executable, falls back to the deep check without a manifest
// (telling `say` so), runs the checks into `r`, calls `beforeSave`, saves the report
// and copies its summary.
runOutcome checkAndSave(const runRequest& rq, Report& r, const lineSink& say, const std::function<void()>& beforeSave);

}  // namespace velmar
