// Where the manifest comes from: a named file or URL, files next to the checker or in
// the client folder, or the server's web site.
#pragma once

#include <memory>
#include <string>

#include "manifest.h"
#include "platform/platform.h"

namespace velmar {

// Set by the build; empty disables the download.
extern const char* const defaultManifestURL;

struct ManifestSearch {
  std::shared_ptr<const Manifest> manifest;  // null when none was obtained
  std::string source;  // the path or URL it came from
  std::string error;  // why none was obtained
};

ManifestSearch findManifest(const std::string& src, const std::string& root, bool offline);
Result<std::unique_ptr<Manifest>> loadManifest(const std::string& src);
Result<std::string> httpGet(const std::string& url, const platform::HttpLimits& limits = {});

}  // namespace velmar
