// The PowerShell scripts of the Windows information probes, compiled in from
// src/scripts/*.ps1 so they stay readable and diffable as scripts.
#pragma once

#include <string_view>

namespace velmar::embedded {

extern const std::string_view scriptSystem;
extern const std::string_view scriptSecurity;
extern const std::string_view scriptEvents;
extern const std::string_view scriptCompat;
extern const std::string_view scriptRagnarokSettings;
extern const std::string_view scriptRuntimes;
extern const std::string_view scriptProcesses;

}  // namespace velmar::embedded
