// PLACEHOLDER until the Windows information work lands; deleted by it.
#include "diag_windows.h"
#include "interpret.h"
namespace velmar {
// Answers the Windows diagnostics with nothing found: the process tables are empty and the
// classifiers leave the Report as it was.
const std::map<std::string, std::string>& hookProcs() { static std::map<std::string, std::string> m; return m; }
const std::map<std::string, std::string>& backgroundProcs() { static std::map<std::string, std::string> m; return m; }
// Constructing a std::regex compiles its pattern, so the static does that once. The pattern has no
// anchors: a search finds it in "axb", a full match needs "x" alone.
const std::regex& gpuDriverRe() { static std::regex r("x"); return r; }
const std::regex& compatEmulation() { static std::regex r("x"); return r; }
void checkGPUs(Report&, const std::vector<std::string>&, bool) {}
void classifySecurity(Report&, const std::vector<std::string>&, const std::string&) {}
int classifyEvents(Report&, const std::vector<std::string>&) { return 0; }
void classifyCompat(Report&, const std::vector<std::string>&) {}
void classifyProcs(Report&, Section&, const std::vector<std::string>&) {}
void systemDiagnostics(Report&, const std::string&, const std::string&) {}
}  // namespace velmar
