// Windows facts and hand-offs through PowerShell, and the Windows-only file checks.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manifest_patterns.h"
#include "report.h"
#include "scan.h"
#include "util/error.h"

namespace velmar {

using EnvVars = std::vector<std::pair<std::string, std::string>>;

struct PSResult {
  std::vector<std::string> lines;
  Error err;
};

// The text powershell.exe receives for `script`: the fixed first lines, then the script.
std::string psScriptText(std::string_view script);
// Runs a script with powershell.exe; data reaches it only through `env`.
PSResult runPS(const std::string& script, const EnvVars& env, std::chrono::milliseconds timeout);
// Runs a probe and files its output (and any error) as the section `title`.
std::vector<std::string> addPS(Report& r, const std::string& title, const std::string& script, const EnvVars& env);

Error copyToClipboard(const std::string& text);
void openReport(const std::string& path);

// The Windows information sections and the findings drawn from them.
void systemDiagnostics(Report& r, const std::string& root, const std::string& mainExe);

// A hidden VirtualStore copy of the client folder.
void platformFolderChecks(Report& r, const std::string& root, const matcher& ign);
// Online-only cloud placeholders among the scanned files.
void platformFileChecks(Report& r, const ScanMap& files);

}  // namespace velmar
