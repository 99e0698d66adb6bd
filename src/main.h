// The program entry, called by the platform's own entry point with the arguments after
// the program name, as UTF-8.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmar {

int Main(const std::vector<std::string>& args);

// Runs a text or manifest mode; an escaped failure prints "UNEXPECTED ERROR", pauses
// and gives status 2.
int runGuarded(const std::function<int()>& mode, const std::function<void()>& pause);

}  // namespace velmar
