// The central check: the scanned client folder against the server's manifest.
#pragma once

#include <set>
#include <string>

#include "manifest.h"
#include "manifest_patterns.h"
#include "report.h"
#include "scan.h"

namespace velmar {

// Reports missing, different, extra and unofficial files; adds every manifest file key
// to inManifest.
void compareWithManifest(Report& r, Section& sec, const Manifest& m, const ScanMap& files, const matcher& ign,
                         std::set<std::string>& inManifest);

}  // namespace velmar
