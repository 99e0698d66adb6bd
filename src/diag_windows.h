// The PowerShell runner, and the hand-offs through it: the clipboard and the report.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report.h"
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

}  // namespace velmar
