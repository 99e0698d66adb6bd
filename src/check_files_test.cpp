/*
 * Tests the file checks of a run without a manifest, and the checks of the client folder itself.
 * Scratch folders are filled with small files; folderChecks then gets a path, while
 * basicFileChecks gets the map that scanFolder makes of the folder. The report's lists are
 * compared with texts written out here, so wording and order are part of what is tested.
 * folderChecks also makes and removes a probe file in the folder, which is why some tests look at
 * the folder after the call.
 */
#include "check_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "grf_writer.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/path.h"
#include "util/text.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testutil::RecordingReporter;
using testutil::ScratchDir;

constexpr const char* kNonEnglish =
    "The client folder path contains non-English characters (%s). Old RO clients can fail to load files from such "
    "paths - move the folder to e.g. C:\\Games\\Velmar";
constexpr const char* kProgramFiles =
    "The client is inside Program Files. Windows redirects writes from the patcher/game to a hidden VirtualStore "
    "copy, which can mix old and new files. Move it to e.g. C:\\Games\\Velmar";
constexpr const char* kOneDrive =
    "The client is inside a OneDrive folder. OneDrive can keep files 'online-only' or lock them while syncing. Move "
    "it to e.g. C:\\Games\\Velmar";

ScanMap scan(const ScratchDir& d) { return scanFolder(d.path(), newMatcher({})).files; }

bool anyStartsWith(const std::vector<std::string>& lines, std::string_view prefix) {
  for (const auto& l : lines) {
    if (StartsWith(l, prefix)) return true;
  }
  return false;
}

TEST(LowerExt, TakesTheLastDotOfTheLastElement) {
  struct Case {
    const char* rel;
    const char* ext;
  } cases[] = {
      {"Data.GRF", ".grf"}, {".grf", ".grf"},     {"a/b.tar.Lua", ".lua"}, {"noext", ""},
      {"x.grf/readme", ""}, {"dir.v2\\file", ""}, {"a\\b.DLL", ".dll"},    {"trailing.", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerExt(c.rel), c.ext) << c.rel;
}

// The location texts depend on the path alone; these folders do not exist, so only the
// warnings are looked at.
TEST(FolderChecks, LocationWarningsFollowThePathText) {
  // The match is on "\program files" in lower case, so D:/Program Files and D:\ProgramFiles bring
  // nothing, while "onedrive" matches anywhere, even in OneDriveBackup. The last row fixes the
  // order of the three warnings.
  struct Case {
    std::string root;
    std::vector<std::string> warnings;
  } cases[] = {
      {"D:\\Program Files (x86)\\Game", {kProgramFiles}},
      {"C:\\program files\\Game", {kProgramFiles}},
      {"D:\\ProgramFiles\\Game", {}},
      {"D:/Program Files/Game", {}},
      {"C:\\Users\\me\\OneDriveBackup\\Velmar", {kOneDrive}},
      {"/home/me/games/velmar", {}},
      {"C:\\Users\\J\xC3\xBCrgen\\Velmar", {Sprintf(kNonEnglish, "C:\\Users\\J\xC3\xBCrgen\\Velmar")}},
      {"C:\\\xEA\xB2\x8C\xEC\x9E\x84\\Velmar", {Sprintf(kNonEnglish, "C:\\\xEA\xB2\x8C\xEC\x9E\x84\\Velmar")}},
      {"C:\\PROGRAM FILES\\ONEDRIVE\\\xC3\x9C",
       {Sprintf(kNonEnglish, "C:\\PROGRAM FILES\\ONEDRIVE\\\xC3\x9C"), kProgramFiles, kOneDrive}},
  };
  for (const auto& c : cases) {
    Report r;
    folderChecks(r, c.root, newMatcher({}));
    EXPECT_EQ(r.Warnings, c.warnings) << c.root;
  }
}

TEST(FolderChecks, WritableFolderLeavesNoTestFileBehind) {
  ScratchDir d;
  Report r;
  folderChecks(r, d.path(), newMatcher({}));
  EXPECT_TRUE(r.Problems.empty());
  // Holds as long as the scratch path itself is plain ASCII and names neither Program Files nor
  // OneDrive.
  EXPECT_TRUE(r.Warnings.empty());
  EXPECT_FALSE(platform::Lstat(d.Full(".velmar-write-test")).ok());
}

// A leftover of an earlier run is removed and the probe made new: a file or a link under
// the name goes, and a link's target stays as it was. A folder under the name stays, and
// then whether the folder can be written to cannot be told: nothing is said about it.
TEST(FolderChecks, TakenTestFileNameIsRemovedUnlessItIsAFolder) {
  ScratchDir d;
  const std::string victim = d.Write("victim.txt", "precious");
  struct Case {
    const char* name;
    std::string root;
    // link marks the rows that need symbolic links; stays, that the name is still taken after the
    // check.
    bool link, stays;
  } cases[] = {
      {"a leftover file", d.MakeDir("leftover"), false, false},
      {"a folder", d.MakeDir("folder"), false, true},
      {"a link to another file", d.MakeDir("link"), true, false},
      {"a link to nowhere", d.MakeDir("dangling"), true, false},
  };
  d.Write("leftover/.velmar-write-test", "left over from an earlier run");
  d.MakeDir("folder/.velmar-write-test");
  const bool links = testutil::MakeSymlink(victim, d.Full("link/.velmar-write-test")) &&
                     testutil::MakeSymlink(d.Full("nowhere"), d.Full("dangling/.velmar-write-test"));
  for (const auto& c : cases) {
    if (c.link && !links) continue;
    Report r;
    folderChecks(r, c.root, newMatcher({}));
    // The text after << is built only on failure, so Problems[0] is not touched while the list is
    // empty.
    EXPECT_TRUE(r.Problems.empty()) << c.name << ": " << r.Problems[0];
    // For the folder, RemoveFile leaves it and Create answers that the name exists, so the write
    // test returns early. In the other rows the name is freed, made new and removed on close.
    EXPECT_EQ(platform::Lstat(path::Join(c.root, ".velmar-write-test")).ok(), c.stays) << c.name;
  }
  EXPECT_EQ(testutil::ReadAll(victim), "precious");
  EXPECT_EQ(platform::Lstat(d.Full("folder/.velmar-write-test")).value.type, platform::FileType::kDirectory);
  EXPECT_FALSE(platform::Lstat(d.Full("nowhere")).ok()) << "created through the dangling link";
  if (!links) GTEST_SKIP() << "no symbolic links here; a file and a folder were tried";
}

TEST(FolderChecks, UnwritableFolderIsAProblemWithTheSystemsReason) {
  ScratchDir d;
  Report r;
  folderChecks(r, d.Full("does-not-exist"), newMatcher({}));
  ASSERT_EQ(r.Problems.size(), 1u);
  const std::string& p = r.Problems[0];
  EXPECT_TRUE(StartsWith(p, "Cannot write into the client folder (")) << p;
  EXPECT_TRUE(EndsWith(p, "). The patcher cannot update files here - move the folder or check its permissions")) << p;
  // Measured against the text with empty parentheses, so a reason of any length passes; its
  // wording depends on the system.
  EXPECT_GT(p.size(), std::string("Cannot write into the client folder (). The patcher cannot update files here - "
                                  "move the folder or check its permissions")
                          .size())
      << "the system's reason is missing";
}

TEST(FolderChecks, ReadOnlyFolderIsAProblem) {
  if (platform::kWindows || platform::IsElevated()) GTEST_SKIP() << "folder permissions do not stop this user";
  ScratchDir d;
  // A folder inside the scratch folder loses its write bits, not the scratch folder itself. It can
  // still be removed afterwards, since removing an empty folder takes write rights on its parent.
  const std::string root = d.MakeDir("client");
  fs::permissions(root, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Report r;
  folderChecks(r, root, newMatcher({}));
  ASSERT_EQ(r.Problems.size(), 1u);
  EXPECT_TRUE(StartsWith(r.Problems[0], "Cannot write into the client folder ("));
}

TEST(BasicFileChecks, EmptyFilesOfGameKindsAreProblemsInKeyOrder) {
  ScratchDir d;
  for (const char* ext : {"act", "dll", "exe", "gat", "gnd", "grf", "ini", "lua", "lub", "rsw", "spr", "xml"}) {
    d.Write(Sprintf("kinds/f.%s", ext));
  }
  d.Write("readme.txt");
  d.Write("B.lua");
  d.Write("a.lua");
  d.Write(".grf");
  d.Write("x.grf/readme");
  d.Write("nonempty.lua", "x");
  Report r;
  Section sec("CLIENT FILES");
  basicFileChecks(r, sec, scan(d), true);

  std::vector<std::string> expected;
  // B.lua follows a.lua although 'B' comes before 'a' by byte: the keys ignore letter case, while
  // the message has the name as on disk. readme.txt is empty too but not of a listed kind, and
  // x.grf/readme has no extension.
  for (const char* rel : {".grf", "a.lua", "B.lua"}) {
    expected.push_back(Sprintf("%s is EMPTY (0 bytes) - damaged download or extract", rel));
  }
  // The kinds stand in alphabetical order, which is the key order too. A kind added to the checked
  // list needs a place here and in the loop that writes the files.
  for (const char* ext : {"act", "dll", "exe", "gat", "gnd", "grf", "ini", "lua", "lub", "rsw", "spr", "xml"}) {
    expected.push_back(Sprintf("kinds/f.%s is EMPTY (0 bytes) - damaged download or extract", ext));
  }
  EXPECT_EQ(r.Problems, expected);
  // Empty archives are not opened: nothing but the two opening lines.
  EXPECT_EQ(sec.Lines, (std::vector<std::string>{
                           "No official file list was available, so missing or modified files cannot be detected.",
                           "Only damaged/empty files are checked."}));
}

TEST(BasicFileChecks, NonEmptyArchivesGetTheStructureCheckWithTheDeepFlag) {
  ScratchDir d;
  testutil::GrfWriter w;
  w.AddFile("data\\a.txt", "hello");
  d.Write("Data.GRF", w.Build());
  for (bool deep : {false, true}) {
    // The deep run calls reporter->Step while unpacking, so the recorder is made before the check
    // and outlives it.
    RecordingReporter rec;
    Report r;
    Section sec("CLIENT FILES");
    basicFileChecks(r, sec, scan(d), deep);
    EXPECT_TRUE(r.Problems.empty());
    EXPECT_TRUE(anyStartsWith(sec.Lines, "Data.GRF: GRF 0x200, ")) << deep;
    EXPECT_EQ(anyStartsWith(sec.Lines, "  deep check: every file inside unpacks correctly"), deep);
  }
}

}  // namespace
}  // namespace velmar
