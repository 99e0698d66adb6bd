// Findings drawn from the lines the Windows information probes print.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "report.h"

namespace velmar {

// Process name (lower case, without ".exe") to description.
const std::map<std::string, std::string>& hookProcs();
const std::map<std::string, std::string>& backgroundProcs();
const std::regex& gpuDriverRe();
const std::regex& compatEmulation();

void checkGPUs(Report& r, const std::vector<std::string>& lines, bool crashed);
void classifySecurity(Report& r, const std::vector<std::string>& lines, const std::string& root);
int classifyEvents(Report& r, const std::vector<std::string>& lines);
void classifyCompat(Report& r, const std::vector<std::string>& lines);
void classifyProcs(Report& r, Section& sec, const std::vector<std::string>& procs);

}  // namespace velmar
