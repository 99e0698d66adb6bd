// PLACEHOLDER until the manifest work lands; deleted by it.
#include <stdexcept>
#include "manifest.h"
#include "manifest_sources.h"
namespace velmar {
// Names pass through unchanged and a search for a manifest comes back without one, whereas
// parsing, saving, loading, downloading or adding an entry throws std::logic_error.
const char* const defaultManifestURL = VELMAR_MANIFEST_URL;
void MGRF::Add(std::string_view, uint32_t, int64_t) { throw std::logic_error("pending"); }
Result<std::unique_ptr<Manifest>> parseManifest(std::string_view) { throw std::logic_error("pending"); }
Error saveManifest(const Manifest&, const std::string&) { throw std::logic_error("pending"); }
// Copies the bytes without decoding them, so stringToName gives back exactly the raw name, NUL
// bytes included.
std::string nameToString(std::string_view raw) { return std::string(raw); }
std::string stringToName(std::string_view s) { return std::string(s); }
std::string displayName(std::string_view raw) { return std::string(raw); }
// Finding no manifest is returned rather than thrown: the pointer is null and the text gives the
// reason.
ManifestSearch findManifest(const std::string&, const std::string&, bool) { return {nullptr, "", "no manifest file found"}; }
Result<std::unique_ptr<Manifest>> loadManifest(const std::string&) { throw std::logic_error("pending"); }
Result<std::string> httpGet(const std::string&, const platform::HttpLimits&) { throw std::logic_error("pending"); }
}  // namespace velmar
