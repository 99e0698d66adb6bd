#include "util/path.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"

namespace velmar {
namespace {

TEST(Path, CleanJoinDirBase) {
  if (platform::kWindows) {
    EXPECT_EQ(path::Clean("C:/Games//Velmar/./data/.."), "C:\\Games\\Velmar");
    EXPECT_EQ(path::Join("C:\\Games", "data\\a.grf"), "C:\\Games\\data\\a.grf");
    EXPECT_EQ(path::VolumeName("\\\\server\\share\\x"), "\\\\server\\share");
    EXPECT_TRUE(path::IsAbs("C:\\x"));
    EXPECT_FALSE(path::IsAbs("C:x"));
    EXPECT_EQ(path::Dir("C:\\Games\\Velmar.exe"), "C:\\Games");
  } else {
    EXPECT_EQ(path::Clean("/games//velmar/./data/.."), "/games/velmar");
    EXPECT_EQ(path::Clean("../a/../../b"), "../../b");
    EXPECT_EQ(path::Clean(""), ".");
    EXPECT_EQ(path::Join("/games", "data/a.grf"), "/games/data/a.grf");
    EXPECT_EQ(path::VolumeName("/x"), "");
    EXPECT_EQ(path::Dir("/games/Velmar.exe"), "/games");
    EXPECT_EQ(path::Dir("Velmar.exe"), ".");
  }
  EXPECT_EQ(path::Base(path::FromSlash("a/b/c.txt")), "c.txt");
  EXPECT_EQ(path::Rel(path::FromSlash("/r"), path::FromSlash("/r/Logs/x.log")), path::FromSlash("Logs/x.log"));
  EXPECT_EQ(path::Rel(path::FromSlash("/r"), path::FromSlash("/rx/y")), "");
}

TEST(Path, AbsPathUsesWorkingFolder) {
  auto cwd = platform::CurrentDir();
  ASSERT_TRUE(cwd.ok());
  EXPECT_EQ(platform::AbsPath("sub"), path::Join(cwd.value, "sub"));
}

// Windows' own reading of a path (GetFullPathNameW), which the folder argument, -o and
// the folder typed at the prompt all go through.
TEST(Path, AbsReadsPathsAsWindowsDoes) {
  if (!platform::kWindows) GTEST_SKIP() << "Windows path forms";
  const std::string cwd = platform::CurrentDir().value;
  const std::string drive(path::VolumeName(cwd));
  ASSERT_EQ(drive.size(), 2u) << cwd;
  // Windows keeps each drive's own current folder in the hidden variable "=X:".
  testutil::ScopedEnv otherDrive("=Q:", "Q:\\Work");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\Games\\Velmar", drive + "\\Games\\Velmar"},  // rooted: the current drive
      {"/Games/Velmar/", drive + "\\Games\\Velmar"},
      {"Games\\Velmar", cwd + "\\Games\\Velmar"},
      {drive + "sub", cwd + "\\sub"},  // drive-relative on the current drive
      {"Q:foo", "Q:\\Work\\foo"},      // drive-relative on another drive: its own folder
      {"R:foo", "R:\\foo"},            // a drive without one: its root
      {"..", path::Dir(cwd)},
      {"C:\\a\\..\\b\\.\\c", "C:\\b\\c"},
      {"C:\\Games\\Velmar. ", "C:\\Games\\Velmar"},  // trailing dots and spaces go
      {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},  // verbatim: left as it is
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(platform::AbsPath(in), want) << in;
}

}  // namespace
}  // namespace velmar
