// Checks inside GRF archives: entry-by-entry comparison with a manifest's content list,
// and the structure and deep check when there is no manifest.
#pragma once

#include <string>
#include <string_view>

#include "manifest.h"
#include "report.h"
#include "scan.h"

namespace velmar {

// Raw name with ASCII letters lowered and "/" turned into "\".
std::string entryKey(std::string_view raw);
// True when the archive's contents match the manifest's list; writes its own lines.
bool compareGRF(Report& r, Section& sec, const localFile& lf, const MFile& mf);
void checkGRFStructure(Report& r, Section& sec, const localFile& lf, bool deep);

}  // namespace velmar
