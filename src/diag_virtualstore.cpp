/*
 * Looks for two reasons why the client on disk may not be the one the game reads. One check maps
 * the client folder to its VirtualStore counterpart, walks that tree and warns about the files
 * found there; the other tests attribute bits of files already scanned and reports a problem. The
 * platform* entry points only supply the environment variables or the attribute lookup, and both
 * checks add nothing to the report when they find nothing.
 */
#include "diag_virtualstore.h"

#include "platform/platform.h"
#include "util/path.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

constexpr uint32_t kAttributeOffline = 0x1000;
constexpr uint32_t kAttributeRecallOnDataAccess = 0x400000;

// Walks without following links; a folder that cannot be listed yields what was read.
void walk(const std::string& dir, const std::string& rel, const matcher& ign, std::vector<std::string>& out) {
  for (const platform::DirEntry& e : platform::ReadDir(dir).value) {
    // At the top level rel is empty, so no leading backslash appears: "sub" first, then
    // "sub\c.txt".
    const std::string childRel = rel.empty() ? e.name : rel + "\\" + e.name;
    if (e.type == platform::FileType::kDirectory) {
      // Folders are not matched themselves; ign decides file by file, on the path relative to the
      // starting folder and with forward slashes.
      walk(path::Join(dir, e.name), childRel, ign, out);
    } else if (!ign.Match(ReplaceAll(childRel, "\\", "/"))) {
      out.push_back(childRel);
    }
  }
}

// Where Windows keeps the redirected copies of root; empty when root is not on the
// system drive, the only drive whose protected folders are redirected.
std::string virtualStoreFolder(const std::string& root, const std::string& localAppData,
                               const std::string& systemDrive) {
  const std::string_view volume = path::VolumeName(root);
  if (localAppData.empty() || volume.empty() || !utf8::EqualFold(volume, systemDrive)) return {};
  // With root "C:\Games\X" the volume "C:" is cut off, leaving "\Games\X" to be joined below
  // VirtualStore.
  return path::Join(path::Join(localAppData, "VirtualStore"), std::string_view(root).substr(volume.size()));
}

}  // namespace

std::vector<std::string> virtualStoreFiles(const std::string& vs, const matcher& ign) {
  std::vector<std::string> files;
  walk(vs, "", ign, files);
  return files;
}

void checkVirtualStore(Report& r, const std::string& root, const std::string& localAppData,
                       const std::string& systemDrive, const matcher& ign) {
  const std::string vs = virtualStoreFolder(root, localAppData, systemDrive);
  if (vs.empty()) return;
  const std::vector<std::string> files = virtualStoreFiles(vs, ign);
  if (files.empty()) return;
  r.Warn(
      "Windows has a hidden VirtualStore copy of %d client file(s) in %s (%s). The game may load these old "
      "copies instead of the real ones - delete that folder and move the client out of Program Files",
      files.size(), vs, joinShort(files, 5));
}

void checkOnlineOnly(Report& r, const ScanMap& files, const attributeQuery& attributesOf) {
  std::vector<std::string> placeholders;
  for (std::string_view key : sortedKeys(files)) {
    const localFile& lf = files.at(key);
    const std::optional<uint32_t> attrs = attributesOf(std::string(lf.Abs));
    // Either bit is enough, and a file whose attributes cannot be read counts as an ordinary one.
    if (attrs && (*attrs & (kAttributeOffline | kAttributeRecallOnDataAccess))) placeholders.emplace_back(lf.Rel);
  }
  if (placeholders.empty()) return;
  r.Problem(
      "%d file(s) are 'online-only' (OneDrive/cloud placeholders, not really on this PC): %s. Right-click the "
      "folder > 'Always keep on this device', or move the client out of OneDrive",
      placeholders.size(), joinShort(placeholders, 5));
}

// Outside Windows the variables and attributes are absent, so both find nothing.
void platformFolderChecks(Report& r, const std::string& root, const matcher& ign) {
  checkVirtualStore(r, root, platform::GetEnv("LOCALAPPDATA"), platform::GetEnv("SystemDrive"), ign);
}

void platformFileChecks(Report& r, const ScanMap& files) { checkOnlineOnly(r, files, platform::FileAttributes); }

}  // namespace velmar
