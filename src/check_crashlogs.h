// Crash logs and dumps that the game and its anti-cheat leave in the client folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report.h"

namespace velmar {

void collectCrashLogs(Report& r, const std::string& root);
// The telling lines of one log, each trimmed and indented by two blanks.
std::vector<std::string> crashLogKeyLines(std::string_view log);

}  // namespace velmar
