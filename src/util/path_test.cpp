#include "util/path.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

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

}  // namespace
}  // namespace velmar
