// PLACEHOLDER until the client-folder checks land; deleted by them.
#include <stdexcept>
#include "check_crashlogs.h"
#include "check_dataini.h"
#include "check_files.h"
#include "check_manifest.h"
#include "diag_windows.h"
#include "scan.h"
namespace velmar {
// Lets the client-folder checks run without finding anything: comparing with a manifest or making
// one throws std::logic_error, while the other checks return at once and leave the Report as it
// was.
void compareWithManifest(Report&, Section&, const Manifest&, const ScanMap&, const matcher&, std::set<std::string>&) { throw std::logic_error("pending"); }
Error makeManifest(const makeOptions&) { throw std::logic_error("pending"); }
void folderChecks(Report&, const std::string&, const matcher&) {}
void basicFileChecks(Report&, Section&, const ScanMap&, bool) {}
// Callers get a reference, so the set is a function-local static that outlives the call; it is
// built empty on first use.
const std::set<std::string>& proxyDLLs() { static std::set<std::string> s; return s; }
void checkDataIni(Report&, Section&, const std::string&) {}
void checkProxyDLLs(Report&, const std::string&, const std::set<std::string>&, bool) {}
void collectCrashLogs(Report&, const std::string&) {}
std::vector<std::string> crashLogKeyLines(std::string_view) { return {}; }
void platformFolderChecks(Report&, const std::string&, const matcher&) {}
void platformFileChecks(Report&, const ScanMap&) {}
}  // namespace velmar
