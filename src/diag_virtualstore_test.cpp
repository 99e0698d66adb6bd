/*
 * Tests both checks on two levels. The functions that take their inputs run against scratch
 * folders, made-up drives and a map of attributes, while the platform* forms run against real
 * environment variables and real files. Tests that need Windows volumes or attributes skip
 * themselves elsewhere, and one runs only outside Windows. Expected messages are compared in full
 * or by a long prefix, so a change of wording in the checks must be made here too.
 */
#include "diag_virtualstore.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"
#include "util/path.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

using testutil::ScopedEnv;
using testutil::ScratchDir;
using Lines = std::vector<std::string>;

// Repeated here because the checks keep their own constants in an unnamed namespace.
constexpr uint32_t kOffline = 0x1000;
constexpr uint32_t kRecall = 0x400000;

// Builds the whole expected warning; listed is the file list as it should appear after shortening.
std::string virtualStoreWarning(size_t n, const std::string& vs, const std::string& listed) {
  return Sprintf(
      "Windows has a hidden VirtualStore copy of %d client file(s) in %s (%s). The game may load these "
      "old copies instead of the real ones - delete that folder and move the client out of Program Files",
      n, vs, listed);
}

TEST(VirtualStoreFiles, ListsUnignoredFilesInNameOrderWithBackslashes) {
  ScratchDir d;
  for (const char* rel :
       {"b.txt", "A.grf", "run.log", "savedata/opt.lua", "sub/c.txt", "sub/deeper/d.spr", "sub/e.log"}) {
    d.Write(rel, "x");
  }
  // An empty folder must leave no entry, since only files are listed.
  d.MakeDir("emptyfolder");
  // The default patterns drop run.log, sub/e.log and savedata/opt.lua. "A.grf" comes before
  // "b.txt", and files in nested folders carry their full relative path.
  EXPECT_EQ(virtualStoreFiles(d.path(), newMatcher(defaultIgnore())),
            (Lines{"A.grf", "b.txt", "sub\\c.txt", "sub\\deeper\\d.spr"}));
}

TEST(VirtualStoreFiles, MissingFolderGivesNothing) {
  ScratchDir d;
  EXPECT_TRUE(virtualStoreFiles(d.Full("missing"), newMatcher({})).empty());
}

// Whatever the drive or variables, these never find anything.
TEST(CheckVirtualStore, NothingFoundCases) {
  ScratchDir d;
  // A copy of Game really exists, so the first three cases must come out empty because of their
  // inputs and not for want of files.
  d.Write("appdata/VirtualStore/Game/data.grf", "x");
  const std::string volume(path::VolumeName(d.path()));
  struct Case {
    const char* name;
    std::string root, localAppData, systemDrive;
  } cases[] = {
      {"no LOCALAPPDATA", d.Full("Game"), "", volume},
      {"no SystemDrive", d.Full("Game"), d.Full("appdata"), ""},
      {"another drive", "Q:\\Game", d.Full("appdata"), volume.empty() ? "C:" : volume},
      {"no VirtualStore copy", d.Full("Other"), d.Full("appdata"), volume},
  };
  for (const auto& c : cases) {
    Report r;
    checkVirtualStore(r, c.root, c.localAppData, c.systemDrive, newMatcher({}));
    EXPECT_TRUE(r.Warnings.empty()) << c.name;
    EXPECT_TRUE(r.Problems.empty()) << c.name;
  }
}

TEST(PlatformFolderChecks, FindsNothingWithoutWindowsVolumes) {
  if (platform::kWindows) GTEST_SKIP() << "Windows paths have volumes";
  ScratchDir d;
  // The copy is placed where plain concatenation of the store folder and the full client path
  // would lead, so the check would find it if it accepted a root without a volume.
  d.Write(Sprintf("appdata/VirtualStore%s/data.grf", d.Full("client")), "x");
  ScopedEnv localAppData("LOCALAPPDATA", d.Full("appdata"));
  ScopedEnv systemDrive("SystemDrive", "C:");
  Report r;
  platformFolderChecks(r, d.Full("client"), newMatcher({}));
  EXPECT_TRUE(r.Warnings.empty());
}

// The layout Windows would make: the copy lives under LOCALAPPDATA\VirtualStore with
// the client's path minus its drive.
class VirtualStoreOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies need no check of their
    // own.
    if (!platform::kWindows) GTEST_SKIP() << "volumes and VirtualStore exist on Windows only";
    root = d.Full("Program Files (x86)/Game");
    localAppData = d.Full("appdata");
    // Only the path is worked out here; the folder comes into being when copy() writes the first
    // file.
    vs = path::Join(path::Join(localAppData, "VirtualStore"), root.substr(path::VolumeName(root).size()));
    volume = std::string(path::VolumeName(root));
  }
  // ScratchDir writes paths relative to itself with forward slashes, so the absolute vs is first
  // made relative to the scratch folder.
  void copy(const std::string& rel) { d.Write(path::ToSlash(path::Join(path::Rel(d.path(), vs), rel)), "old"); }

  ScratchDir d;
  std::string root, localAppData, vs, volume;
};

TEST_F(VirtualStoreOnWindows, SevenCopiesAreCountedAndFiveNamed) {
  // Written out of order on purpose: the warning must sort them, name the first five and count the
  // other 7 - 5 = 2.
  for (const char* rel : {"g.dll", "a.grf", "f.lua", "sub/b.txt", "c.spr", "e.act", "d.gat"}) copy(rel);
  ScopedEnv localAppDataVar("LOCALAPPDATA", localAppData);
  // The lower-case drive letter shows that the drives are compared without regard to case.
  ScopedEnv systemDrive("SystemDrive", utf8::ToLower(volume));
  Report r;
  platformFolderChecks(r, root, newMatcher({}));
  EXPECT_EQ(r.Warnings,
            Lines{virtualStoreWarning(7, vs, "a.grf; c.spr; d.gat; e.act; f.lua; ... (+2 more, see details below)")});
}

TEST_F(VirtualStoreOnWindows, OnlyIgnoredCopiesOrAnotherDriveGiveNothing) {
  copy("savedata/opt.lua");
  copy("client.log");
  Report r;
  // Both copies match the default ignore patterns, so the folder exists but nothing in it counts.
  checkVirtualStore(r, root, localAppData, volume, newMatcher(defaultIgnore()));
  EXPECT_TRUE(r.Warnings.empty());
  copy("data.grf");
  // Now a file that counts is present, and only the differing drive keeps the check quiet.
  checkVirtualStore(r, root, localAppData, volume == "Q:" ? "R:" : "Q:", newMatcher(defaultIgnore()));
  EXPECT_TRUE(r.Warnings.empty());
  // The same report is used throughout; the final comparison therefore also shows that the earlier
  // calls added nothing.
  checkVirtualStore(r, root, localAppData, volume, newMatcher(defaultIgnore()));
  EXPECT_EQ(r.Warnings, Lines{virtualStoreWarning(1, vs, "data.grf")});
}

TEST(CheckOnlineOnly, OfflineOrRecallAttributesMarkPlaceholders) {
  // Extra bits must not matter: 0x1020 still contains the offline bit, while 0x21 contains neither
  // of the two. The nullopt entry stands for a file whose attributes cannot be read.
  const std::map<std::string, std::optional<uint32_t>> attrs = {
      {"/c/offline.grf", kOffline | 0x20}, {"/c/recall.grf", kRecall},       {"/c/both.grf", kOffline | kRecall},
      {"/c/plain.grf", 0x20 | 0x01},       {"/c/unknown.grf", std::nullopt},
  };
  ScanMap files;
  for (const char* rel : {"offline.grf", "recall.grf", "both.grf", "plain.grf", "unknown.grf"}) {
    files.add(rel, std::string("/c/") + rel, 1);
  }
  Report r;
  // The map is keyed by absolute path and at() throws for an unknown key, so a query with the
  // relative path would fail the test.
  checkOnlineOnly(r, files, [&](const std::string& p) { return attrs.at(p); });
  EXPECT_EQ(r.Problems, Lines{"3 file(s) are 'online-only' (OneDrive/cloud placeholders, not really on this PC): "
                              "both.grf; offline.grf; recall.grf. Right-click the folder > 'Always keep on this "
                              "device', or move the client out of OneDrive"});
}

TEST(CheckOnlineOnly, ListsFiveInKeyOrder) {
  ScanMap files;
  for (const char* rel : {"G.grf", "a/f.spr", "b.lua", "C.dll", "e.act", "d.gat", "h.txt"}) {
    files.add(rel, rel, 1);
  }
  Report r;
  // With every file marked, the list shows order and shortening alone: "C.dll" falls between
  // "b.lua" and "d.gat", so case is ignored, and G.grf and h.txt are the two left uncounted by
  // name.
  checkOnlineOnly(r, files, [](const std::string&) { return std::optional<uint32_t>(kRecall); });
  ASSERT_EQ(r.Problems.size(), 1u);
  EXPECT_TRUE(StartsWith(r.Problems[0],
                         "7 file(s) are 'online-only' (OneDrive/cloud placeholders, not really on "
                         "this PC): a/f.spr; b.lua; C.dll; d.gat; e.act; ... (+2 more, see details "
                         "below). Right-click"))
      << r.Problems[0];
}

TEST(PlatformFileChecks, OrdinaryFilesAreNotPlaceholders) {
  ScratchDir d;
  d.Write("data.grf", "x");
  d.Write("sub/b.txt", "y");
  Report r;
  platformFileChecks(r, scanFolder(d.path(), newMatcher({})).files);
  EXPECT_TRUE(r.Problems.empty());
  EXPECT_TRUE(r.Warnings.empty());
}

// Only the offline bit can be set by hand; a recall-on-access file needs a cloud provider.
TEST(PlatformFileChecks, OfflineFileOnWindows) {
  if (!platform::kWindows) GTEST_SKIP() << "file attributes exist on Windows only";
  ScratchDir d;
  const std::string p = d.Write("data.grf", "x");
  d.Write("readme.txt", "y");
  // The outcome of attrib is not looked at; the attribute is read back instead, and the test is
  // skipped if the bit did not stick.
  platform::RunProcess("attrib", {"+O", p}, {}, std::chrono::seconds(30));
  const std::optional<uint32_t> attrs = platform::FileAttributes(p);
  if (!attrs || !(*attrs & kOffline)) GTEST_SKIP() << "the offline attribute cannot be set here";
  Report r;
  platformFileChecks(r, scanFolder(d.path(), newMatcher({})).files);
  // readme.txt was scanned as well but lacks the bit, so the count must stay at one.
  EXPECT_EQ(r.Problems, Lines{"1 file(s) are 'online-only' (OneDrive/cloud placeholders, not really on this PC): "
                              "data.grf. Right-click the folder > 'Always keep on this device', or move the client "
                              "out of OneDrive"});
}

}  // namespace
}  // namespace velmar
