// The Windows side of the platform layer where it differs from POSIX: UTF-16 names,
// file attributes, command-line quoting and the system's hashing.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/wide_windows.h"
#include "test_util.h"
#include "util/text.h"

namespace velmar::platform {
namespace {

using Lines = std::vector<std::string>;

// "게임 폴더" and "데이터.grf": names that the ANSI code page of most PCs cannot hold.
const std::string kHangulFolder = "\xEA\xB2\x8C\xEC\x9E\x84 \xED\x8F\xB4\xEB\x8D\x94";
const std::string kHangulFile = "\xEB\x8D\xB0\xEC\x9D\xB4\xED\x84\xB0.grf";

std::string Hex(const std::array<uint8_t, 32>& digest) {
  std::string out;
  for (uint8_t b : digest) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  return out;
}

TEST(PlatformWindows, HangulNamesSurviveListingStatAndReading) {
  velmar::testing::ScratchDir dir;
  const std::string folder = dir.MakeDir(kHangulFolder);
  const std::string file = dir.Write(kHangulFolder + "/" + kHangulFile, "0123456789");
  dir.MakeDir(kHangulFolder + "/sub");
  dir.Write(kHangulFolder + "/B.txt", "");
  dir.Write(kHangulFolder + "/a.txt", "");

  Result<std::vector<DirEntry>> top = ReadDir(dir.path());
  ASSERT_TRUE(top.ok()) << top.err.message();
  ASSERT_EQ(top.value.size(), 1u);
  EXPECT_EQ(top.value[0].name, kHangulFolder);
  EXPECT_EQ(top.value[0].type, FileType::kDirectory);

  Result<std::vector<DirEntry>> inside = ReadDir(folder);
  ASSERT_TRUE(inside.ok()) << inside.err.message();
  Lines names;
  for (const auto& e : inside.value) names.push_back(e.name);
  // Byte order: upper case before lower case, Hangul after ASCII.
  EXPECT_EQ(names, (Lines{"B.txt", "a.txt", "sub", kHangulFile}));
  EXPECT_EQ(inside.value[2].type, FileType::kDirectory);
  EXPECT_EQ(inside.value[3].type, FileType::kRegular);
  // The listing brings a file's size along, so the folder scan needs no look per file.
  EXPECT_EQ(inside.value[3].size, std::optional<int64_t>(10));
  EXPECT_FALSE(inside.value[2].size);

  for (auto stat : {Stat, Lstat}) {
    Result<FileInfo> info = stat(file);
    ASSERT_TRUE(info.ok()) << info.err.message();
    EXPECT_EQ(info.value.type, FileType::kRegular);
    EXPECT_EQ(info.value.size, 10);
    EXPECT_LT(std::chrono::abs(Clock::now() - info.value.modified), std::chrono::minutes(5));
  }

  Result<File> f = File::Open(file);
  ASSERT_TRUE(f.ok()) << f.err.message();
  char buf[4] = {};
  ASSERT_FALSE(f.value.ReadAt(buf, 3, 6));
  EXPECT_EQ(std::string(buf, 3), "678");
  // A positioned read leaves the sequential position alone.
  Result<size_t> got = f.value.Read(buf, 2);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buf, got.value), "01");
  EXPECT_EQ(f.value.ReadAt(buf, 4, 8).message(), "unexpected end of file");
  EXPECT_EQ(f.value.Size().value, 10);
}

TEST(PlatformWindows, MissingPathsGiveTheSystemsWords) {
  velmar::testing::ScratchDir dir;
  const std::string missing = dir.Full("missing");
  EXPECT_FALSE(Stat(missing).ok());
  EXPECT_FALSE(ReadDir(missing).ok());
  EXPECT_FALSE(File::Open(missing).ok());
  Error err = RemoveFile(missing);
  EXPECT_FALSE(err.message().empty());
  EXPECT_FALSE(Contains(err.message(), "\n"));
}

TEST(PlatformWindows, TempFilesAreNewAndRemovable) {
  velmar::testing::ScratchDir dir;
  const std::string folder = dir.MakeDir(kHangulFolder);
  Result<std::string> a = CreateTempFile(folder, "velmar-summary-*.txt");
  Result<std::string> b = CreateTempFile(folder, "velmar-summary-*.txt");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.value, b.value);
  EXPECT_TRUE(StartsWith(a.value, folder + "\\velmar-summary-")) << a.value;
  EXPECT_TRUE(EndsWith(a.value, ".txt"));
  ASSERT_FALSE(WriteFile(a.value, "summary"));
  EXPECT_EQ(velmar::testing::ReadAll(a.value), "summary");
  EXPECT_FALSE(RemoveFile(a.value));
  EXPECT_FALSE(Stat(a.value).ok());
}

TEST(PlatformWindows, FileAttributesAsWindowsKeepsThem) {
  velmar::testing::ScratchDir dir;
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

// Every argument must reach the child exactly as given: the C runtime's splitting
// rules treat backslashes before a quote, and a trailing backslash inside quotes,
// specially.
TEST(PlatformWindows, ArgumentsReachTheChildUnchanged) {
  const Lines args = {"plain",
                      "two words",
                      "",
                      "quote\"inside",
                      "back\\slash",
                      "C:\\Program Files (x86)\\Game\\",
                      "\\\\server\\share\\\\",
                      "ends in backslash quote\\\"",
                      "tab\there",
                      kHangulFolder + "\\" + kHangulFile};
  std::vector<std::string> call = {"-StandinEchoArgs"};
  call.insert(call.end(), args.begin(), args.end());
  ProcessResult run =
      RunProcess(std::string(VELMAR_STANDIN_DIR) + "\\powershell.exe", call, {}, std::chrono::seconds(30));
  ASSERT_FALSE(run.err) << run.err.message();
  Lines want;
  for (const auto& a : args) want.push_back(a);
  Lines got = Split(run.output, '\n');
  ASSERT_FALSE(got.empty());
  got.pop_back();  // after the last line end
  EXPECT_EQ(got, want);
}

TEST(PlatformWindows, Sha256ThroughTheSystemsProvider) {
  Sha256 abc;
  abc.Update("abc", 3);
  EXPECT_EQ(Hex(abc.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // A million "a" in uneven pieces.
  Sha256 million;
  const std::string piece(9999, 'a');
  size_t left = 1000000;
  while (left > 0) {
    const size_t n = std::min(left, piece.size());
    million.Update(piece.data(), n);
    left -= n;
  }
  EXPECT_EQ(Hex(million.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(PlatformWindows, PlacesHaveNoTrailingBackslash) {
  const std::string temp = TempDir();
  ASSERT_FALSE(temp.empty());
  EXPECT_TRUE(temp.size() == 3 || !EndsWith(temp, "\\")) << temp;
  Result<std::string> exe = ExecutablePath();
  ASSERT_TRUE(exe.ok());
  EXPECT_TRUE(EndsWith(AsciiLower(exe.value), "\\velmar_tests.exe")) << exe.value;
  Result<std::string> cwd = CurrentDir();
  ASSERT_TRUE(cwd.ok());
  EXPECT_FALSE(cwd.value.empty());
}

TEST(PlatformWindows, LocalTimeCarriesTheOffsetInForce) {
  // 2024-01-15 12:00:00 UTC and 2024-07-15 12:00:00 UTC: each reading is the UTC time
  // moved by its own offset (which differs between the two where DST applies).
  for (int64_t unix_seconds : {1705320000LL, 1721044800LL}) {
    const LocalTime t = ToLocalTime(Clock::time_point(std::chrono::seconds(unix_seconds)));
    const int minutes_of_day = t.hour * 60 + t.minute;
    const int expected = ((12 * 60 + t.utc_offset_minutes) % 1440 + 1440) % 1440;
    EXPECT_EQ(minutes_of_day, expected) << unix_seconds;
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.year, 2024);
  }
}

}  // namespace
}  // namespace velmar::platform
