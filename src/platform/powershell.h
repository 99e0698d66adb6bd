// The PowerShell runner: every Windows fact the checker collects and the desktop actions
// that Windows offers this program only through PowerShell (the clipboard, the file
// dialog) are short scripts run by powershell.exe.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace velmar::platform {

using EnvVars = std::vector<std::pair<std::string, std::string>>;

struct PSResult {
  std::vector<std::string> lines;
  Error err;
};

// The text powershell.exe receives for `script`: the fixed first lines, then the script.
std::string psScriptText(std::string_view script);
// Runs a script with powershell.exe; data reaches it only through `env`.
PSResult runPS(const std::string& script, const EnvVars& env, std::chrono::milliseconds timeout);

}  // namespace velmar::platform
