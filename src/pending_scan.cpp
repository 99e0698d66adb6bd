// PLACEHOLDER until the scan work lands; deleted by it.
#include <stdexcept>
#include "main_locate.h"
#include "manifest_patterns.h"
#include "scan.h"
namespace velmar {
// Presents a client folder as empty: the scan gives a default result, no pattern matches and no
// path counts as a GRF, while hashing a file throws std::logic_error.
bool matcher::Match(std::string_view) const { return false; }
matcher newMatcher(const std::vector<std::string>&) { return {}; }
const std::vector<std::string>& defaultIgnore() { static std::vector<std::string> v; return v; }
ScanResult scanFolder(const std::string&, const matcher&) { return {}; }
std::string fileKey(std::string_view rel) { return std::string(rel); }
// Empty even for a map with entries, so a loop over the keys visits nothing.
std::vector<std::string> sortedKeys(const ScanMap&) { return {}; }
Result<std::string> hashFile(const localFile&, progress*) { throw std::logic_error("pending"); }
bool isGRF(std::string_view) { return false; }
std::string findCI(const std::string&, std::string_view) { return {}; }
bool looksLikeClient(const std::string&, const std::string&) { return true; }
// Returns the argument unchecked, an empty one included, and writes to neither stream.
std::string findClientDir(const std::string& arg, const std::string&, std::FILE*, std::FILE*) { return arg; }
std::string findClientDirQuiet(const std::string& arg, const std::string&) { return arg; }
}  // namespace velmar
