// What only Windows has: file attributes, and temporary files in a folder whose name
// the ANSI code page cannot hold. The promises both systems share are in
// platform_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/wide_windows.h"
#include "test_util.h"
#include "util/text.h"

namespace velmar::platform {
namespace {

VELMAR_THREADED_SUITES(ThreadPriority);

// "게임 폴더" and "데이터.grf": names that the ANSI code page of most PCs cannot hold.
const std::string kHangulFolder = "\xEA\xB2\x8C\xEC\x9E\x84 \xED\x8F\xB4\xEB\x8D\x94";
const std::string kHangulFile = "\xEB\x8D\xB0\xEC\x9D\xB4\xED\x84\xB0.grf";

TEST(ThreadPriority, LowerThreadPriorityLowersTheCallingThreadOnly) {
  int lowered = THREAD_PRIORITY_NORMAL;
  std::thread([&] {
    LowerThreadPriority();
    lowered = GetThreadPriority(GetCurrentThread());
  }).join();
  EXPECT_EQ(lowered, THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

TEST(PlatformWindows, TempFilesAreNewAndRemovable) {
  velmar::testutil::ScratchDir dir;
  const std::string folder = dir.MakeDir(kHangulFolder);
  Result<std::string> a = CreateTempFile(folder, "velmar-summary-*.txt");
  Result<std::string> b = CreateTempFile(folder, "velmar-summary-*.txt");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.value, b.value);
  EXPECT_TRUE(StartsWith(a.value, folder + "\\velmar-summary-")) << a.value;
  EXPECT_TRUE(EndsWith(a.value, ".txt"));
  ASSERT_FALSE(WriteFile(a.value, "summary"));
  EXPECT_EQ(velmar::testutil::ReadAll(a.value), "summary");
  EXPECT_FALSE(RemoveFile(a.value));
  EXPECT_FALSE(Stat(a.value).ok());
}

TEST(PlatformWindows, FileAttributesAsWindowsKeepsThem) {
  velmar::testutil::ScratchDir dir;
  const std::string file = dir.Write(kHangulFile, "x");
  EXPECT_FALSE(FileAttributes(dir.Full("missing")).has_value());
  ASSERT_TRUE(FileAttributes(dir.path()).has_value());
  EXPECT_TRUE(*FileAttributes(dir.path()) & FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(FileAttributes(file).has_value());
  EXPECT_FALSE(*FileAttributes(file) & FILE_ATTRIBUTE_DIRECTORY);

  ASSERT_TRUE(SetFileAttributesW(Widen(file).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(*FileAttributes(file) & FILE_ATTRIBUTE_READONLY);

  // Wine keeps such attributes only where the Linux file system takes extended
  // attributes; Windows always does.
  SetFileAttributesW(Widen(file).c_str(), FILE_ATTRIBUTE_OFFLINE);
  const uint32_t attributes = FileAttributes(file).value_or(0);
  SetFileAttributesW(Widen(file).c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_OFFLINE)) GTEST_SKIP() << "this file system does not keep FILE_ATTRIBUTE_OFFLINE";
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_OFFLINE);
}

}  // namespace
}  // namespace velmar::platform
