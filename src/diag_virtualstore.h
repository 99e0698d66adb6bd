// The VirtualStore and online-only checks with their inputs passed in, so that they can
// be exercised without the Windows environment they normally read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diag_windows.h"

namespace velmar {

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
