// The probe filing through the PowerShell runner, and the hand-offs of the report to the
// desktop: the clipboard and the viewer.
#pragma once

#include <string>
#include <vector>

#include "platform/powershell.h"
#include "report.h"
#include "util/error.h"

namespace velmar {

// The runner lives with the platform layer, whose desktop actions use it too.
using platform::EnvVars;
using platform::PSResult;
using platform::psScriptText;
using platform::runPS;

// Runs a probe and files its output (and any error) as the section `title`.
std::vector<std::string> addPS(Report& r, const std::string& title, const std::string& script, const EnvVars& env);

// Puts `text` on the clipboard through a transfer file in the temporary folder, which is
// removed again before the copy returns.
Error copyToClipboard(const std::string& text);
void openReport(const std::string& path);

}  // namespace velmar
