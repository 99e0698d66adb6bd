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

// The path as it exists on disk, with every element that does not exist as spelled
// looked up without regard to letter case; empty when some element is not there. The
// game runs on file systems that ignore case (also under Wine), so this finds what it
// would find.
std::string resolveCI(const std::string& p);

}  // namespace velmar
