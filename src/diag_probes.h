// The Windows information sections, each from one PowerShell probe.
#pragma once

#include <string>

#include "report.h"

namespace velmar {

// The Windows information sections and the findings drawn from them.
void systemDiagnostics(Report& r, const std::string& root, const std::string& mainExe);

}  // namespace velmar
