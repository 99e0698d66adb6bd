// Where the client folder lies and whether it can be written, and the file checks of a
// run without a manifest.
#pragma once

#include <string>
#include <string_view>

#include "manifest_patterns.h"
#include "report.h"
#include "scan.h"

namespace velmar {

void folderChecks(Report& r, const std::string& root, const matcher& ign);
void basicFileChecks(Report& r, Section& sec, const ScanMap& files, bool deep);

}  // namespace velmar
