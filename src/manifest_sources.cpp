#include "manifest_sources.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "util/format.h"
#include "util/path.h"
#include "util/text.h"
#include "version.h"

namespace velmar {

const char* const defaultManifestURL = VELMAR_MANIFEST_URL;

namespace {

constexpr const char* kDefaultNames[] = {"velmar-manifest.json.gz", "velmar-manifest.json"};

// A system error naming the operation and the path, as a user can act on it.
Error PathError(std::string_view op, const std::string& path, const Error& err) {
  return Errorf("%s %s: %w", op, path, err);
}

// Reads at most `most` bytes: a file past that, or one that never ends (a device under
// the manifest's name), is refused as soon as the bytes read pass it.
Result<std::string> ReadWholeFile(const std::string& file, const std::string& folder, int64_t most) {
  Result<platform::File> f = platform::File::Open(file, folder);
  if (!f.ok()) return PathError("open", file, f.err);
  std::string data;
  if (Result<int64_t> size = f.value.Size(); size.ok() && size.value > 0) {
    data.reserve(static_cast<size_t>(std::min(size.value, most)));
  }
  std::vector<char> buf(1 << 20);
  for (;;) {
    Result<size_t> n = f.value.Read(buf.data(), buf.size());
    if (!n.ok()) return PathError("read", file, n.err);
    if (n.value == 0) return data;
    if (static_cast<int64_t>(data.size() + n.value) > most) {
      return Errorf("read %s: the file is larger than %s, too large for a manifest", file, boundText(most));
    }
    data.append(buf.data(), n.value);
  }
}

std::string CheckerDir() {
  Result<std::string> exe = platform::ExecutablePath();
  return exe.ok() ? path::Dir(exe.value) : std::string();
}

std::vector<std::string> Candidates(const std::string& src, const std::string& root, bool offline,
                                    const ManifestPlaces& places) {
  if (!src.empty()) return {src};
  std::vector<std::string> list;
  if (!places.checkerDir.empty()) {
    for (const char* name : kDefaultNames) list.push_back(path::Join(places.checkerDir, name));
  }
  for (const char* name : kDefaultNames) list.push_back(path::Join(root, name));
  if (!offline && !places.url.empty()) list.push_back(places.url);
  return list;
}

}  // namespace

ManifestSearch findManifest(const std::string& src, const std::string& root, bool offline, const lineSink& say) {
  return findManifestIn(src, root, offline, ManifestPlaces{CheckerDir(), defaultManifestURL, {}}, say);
}

ManifestSearch findManifestIn(const std::string& src, const std::string& root, bool offline,
                              const ManifestPlaces& places, const lineSink& say) {
  std::vector<std::string> errors;
  for (const std::string& candidate : Candidates(src, root, offline, places)) {
    if (isURL(candidate)) {
      if (say) say("Downloading the official file list from " + candidate + " ...");
    } else if (Result<platform::FileInfo> info = platform::Stat(candidate); !info.ok()) {
      // A default file that is not there is no error; a file the user named is.
      if (!src.empty()) errors.push_back(PathError("open", candidate, info.err).message());
      continue;
    }
    // A file found by its default name is taken only from the folder it was looked for in.
    const std::string folder = src.empty() ? path::Dir(candidate) : std::string();
    Result<std::unique_ptr<Manifest>> loaded = loadManifest(candidate, places.limits, folder);
    if (loaded.ok()) return {std::move(loaded.value), candidate, ""};
    errors.push_back(loaded.err.message());
  }
  if (errors.empty()) errors.push_back("no manifest file found");
  return {nullptr, "", Join(errors, "; ")};
}

bool isURL(std::string_view src) { return StartsWith(src, "http://") || StartsWith(src, "https://"); }

Result<std::unique_ptr<Manifest>> loadManifest(const std::string& src, const platform::HttpLimits& limits,
                                               const std::string& folder, ManifestBounds bounds) {
  Result<std::string> data;
  if (isURL(src)) {
    bounds.Deadline = std::chrono::steady_clock::now() + limits.totalTime;
    bounds.TimeLimit = limits.totalTime;
    data = httpGet(src, limits);
  } else {
    data = ReadWholeFile(src, folder, limits.maxBody);
  }
  if (!data.ok()) return data.err;
  return parseManifest(data.value, bounds);
}

Result<std::string> httpGet(const std::string& url, const platform::HttpLimits& limits) {
  platform::HttpResponse resp = platform::HttpGet(url, std::string("Velmar-Checker/") + version, limits);
  if (resp.err) return resp.err;
  if (resp.status != 200) return Errorf("%s returned HTTP %d", url, resp.status);
  return std::move(resp.body);
}

}  // namespace velmar
