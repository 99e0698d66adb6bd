// The VirtualStore and online-only checks. The platform* forms read the Windows
// environment; the others take their inputs, so that tests can exercise them anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "manifest_patterns.h"
#include "report.h"
#include "scan.h"

namespace velmar {

// A hidden VirtualStore copy of the client folder.
void platformFolderChecks(Report& r, const std::string& root, const matcher& ign);
// Online-only cloud placeholders among the scanned files.
void platformFileChecks(Report& r, const ScanMap& files);

// Warns about a VirtualStore copy of root when root lies on the system drive.
void checkVirtualStore(Report& r, const std::string& root, const std::string& localAppData,
                       const std::string& systemDrive, const matcher& ign);
// The files below vs that ign does not match, relative to vs with "\" separators, in
// name order; unreadable entries and a missing folder give nothing.
std::vector<std::string> virtualStoreFiles(const std::string& vs, const matcher& ign);

using attributeQuery = std::function<std::optional<uint32_t>(const std::string&)>;
// Reports the scanned files whose attributes mark them as cloud placeholders.
void checkOnlineOnly(Report& r, const ScanMap& files, const attributeQuery& attributesOf);

}  // namespace velmar
