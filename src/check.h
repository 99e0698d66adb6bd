// The check run shared by both front ends: header lines, phases, and every check in
// its fixed order, all writing into one Report.
#pragma once

#include <memory>
#include <string>

#include "manifest.h"
#include "report.h"

namespace velmar {

inline constexpr const char* version = "1.1.0";
inline constexpr const char* kDefaultExe = "Velmar.exe";

using ManifestRef = std::shared_ptr<const Manifest>;

struct checkOptions {
  std::string Root;  // absolute path of the client folder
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

}  // namespace velmar
