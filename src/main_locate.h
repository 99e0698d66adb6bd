// Finding the client folder: from the argument, next to the checker, the working
// folder, or by asking on the console.
#pragma once

#include <cstdio>
#include <string>

namespace velmar {

bool looksLikeClient(const std::string& dir, const std::string& exe);
// Always returns a folder; may print and read on the console.
std::string findClientDir(const std::string& arg, const std::string& exe, std::FILE* in = stdin,
                          std::FILE* out = stdout);
// Never prints or asks; empty when there is no candidate at all.
std::string findClientDirQuiet(const std::string& arg, const std::string& exe);

}  // namespace velmar
