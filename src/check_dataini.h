// DATA.INI and the wrapper DLLs next to the game.
#pragma once

#include <set>
#include <string>

#include "report.h"

namespace velmar {

// The lower-case names of system libraries that wrappers imitate; built at start-up.
const std::set<std::string>& proxyDLLs();

void checkDataIni(Report& r, Section& sec, const std::string& root);
void checkProxyDLLs(Report& r, const std::string& root, const std::set<std::string>& inManifest, bool haveManifest);

}  // namespace velmar
