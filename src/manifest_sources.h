// Where the manifest comes from: a named file or URL, files next to the checker or in
// the client folder, or the server's web site.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "manifest.h"
#include "platform/platform.h"
#include "reporter.h"

namespace velmar {

// Set by the build; empty disables the download.
extern const char* const defaultManifestURL;

struct ManifestSearch {
  std::shared_ptr<const Manifest> manifest;  // null when none was obtained
  std::string source;                        // the path or URL it came from
  std::string error;                         // why none was obtained
};

// Tries the named source, else the default files next to the checker and in the client
// folder, then (unless offline) the server's web site.
// A download is announced to `say` before it starts, as it can take a while.
ManifestSearch findManifest(const std::string& src, const std::string& root, bool offline, const lineSink& say = {});

// The places findManifest looks at besides the client folder; tests point them elsewhere.
struct ManifestPlaces {
  std::string checkerDir;  // empty when the checker's own folder is unknown
  std::string url;         // empty: no download
  platform::HttpLimits limits;
};
ManifestSearch findManifestIn(const std::string& src, const std::string& root, bool offline,
                              const ManifestPlaces& places, const lineSink& say = {});

// Whether a manifest source is downloaded: it begins with "http://" or "https://" (lower
// case); anything else, "httpdocs/m.json" included, is a file.
bool isURL(std::string_view src);
// Fetches a manifest from a file or an http(s) URL and decodes it. A file is read only
// when it lies inside `folder`, links resolved, if one is given (see platform::File::Open),
// and may be as large as a download; a download's time limit covers its unpacking too.
Result<std::unique_ptr<Manifest>> loadManifest(const std::string& src, const platform::HttpLimits& limits = {},
                                               const std::string& folder = {}, ManifestBounds bounds = {});
// The body of a 200 answer; any other status is an error.
Result<std::string> httpGet(const std::string& url, const platform::HttpLimits& limits = {});

}  // namespace velmar
