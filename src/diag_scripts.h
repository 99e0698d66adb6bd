// The PowerShell scripts of the Windows information probes, compiled in from
// src/scripts/*.ps1 so they stay readable and diffable as scripts.
#pragma once

#include <string_view>

namespace velmar::embedded {

extern const std::string_view script_system;
extern const std::string_view script_security;
extern const std::string_view script_events;
extern const std::string_view script_compat;
extern const std::string_view script_ragnarok_settings;
extern const std::string_view script_runtimes;
extern const std::string_view script_processes;

}  // namespace velmar::embedded
