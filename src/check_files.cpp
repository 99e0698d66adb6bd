#include "check_files.h"

#include <set>

#include "check_grf.h"
#include "diag_virtualstore.h"
#include "platform/platform.h"
#include "util/path.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

constexpr const char* kWriteTestName = ".velmar-write-test";

// Files of these kinds are never legitimately empty; an empty one is a broken download.
const std::set<std::string, std::less<>>& mustNotBeEmpty() {
  static const std::set<std::string, std::less<>> exts = {".act", ".dll", ".exe", ".gat", ".gnd", ".grf",
                                                          ".ini", ".lua", ".lub", ".rsw", ".spr", ".xml"};
  return exts;
}

void locationWarnings(Report& r, const std::string& root) {
  if (HasNonAscii(root)) {
    r.Warn(
        "The client folder path contains non-English characters (%s). Old RO clients can fail to load files "
        "from such paths - move the folder to e.g. C:\\Games\\Velmar",
        root);
  }
  const std::string lower = utf8::ToLower(root);
  // Also matches "\program files (x86)".
  if (Contains(lower, "\\program files")) {
    r.Warn(
        "The client is inside Program Files. Windows redirects writes from the patcher/game to a hidden "
        "VirtualStore copy, which can mix old and new files. Move it to e.g. C:\\Games\\Velmar");
  }
  if (Contains(lower, "onedrive")) {
    r.Warn(
        "The client is inside a OneDrive folder. OneDrive can keep files 'online-only' or lock them while "
        "syncing. Move it to e.g. C:\\Games\\Velmar");
  }
}

void writeTest(Report& r, const std::string& root) {
  // A leftover of an earlier run goes first. Removing takes the name alone, never what a
  // link under it points at, and leaves a folder under the name where it is.
  const std::string name = path::Join(root, kWriteTestName);
  platform::RemoveFile(name);
  // The probe is made new and removed by what made it. A name still taken (a folder, or
  // something put there since) is not written through and not removed: then it cannot be
  // told whether the folder is writable, and nothing is reported.
  Result<platform::NewFile> probe = platform::NewFile::Create(name, {.removeOnClose = true});
  if (probe.err.Is(platform::errFileExists)) return;
  Error err = probe.err;
  if (!err) err = probe.value.Write("x");
  if (err) {
    r.Problem(
        "Cannot write into the client folder (%v). The patcher cannot update files here - move the folder "
        "or check its permissions",
        err);
  }
}

}  // namespace

void folderChecks(Report& r, const std::string& root, const matcher& ign) {
  locationWarnings(r, root);
  writeTest(r, root);
  platformFolderChecks(r, root, ign);
}

void basicFileChecks(Report& r, Section& sec, const ScanMap& files, bool deep) {
  sec.Add("No official file list was available, so missing or modified files cannot be detected.");
  sec.Add("Only damaged/empty files are checked.");
  for (std::string_view key : sortedKeys(files)) {
    const localFile& lf = files.at(key);
    const std::string ext = LowerExt(lf.Rel);
    if (lf.Size == 0 && mustNotBeEmpty().contains(ext)) {
      r.Problem("%s is EMPTY (0 bytes) - damaged download or extract", lf.Rel);
    } else if (lf.Size > 0 && ext == ".grf") {
      checkGRFStructure(r, sec, lf, deep);
    }
  }
}

}  // namespace velmar
