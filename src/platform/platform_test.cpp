// What platform.h promises, stated once and run on both systems: natively, and in the
// Windows test program under Wine. Where a promise differs by design (the case of
// names, what "temporary folder" is read from), the case says what each system gives
// rather than leaving one out.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_util.h"
#include "util/encoding.h"
#include "util/path.h"
#include "util/text.h"

namespace velmar::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testutil::ReadAll;
using testutil::ScopedEnv;
using testutil::ScratchDir;
using Lines = std::vector<std::string>;

// "게임 폴더" and "데이터.grf": names that the ANSI code page of most PCs cannot hold.
const std::string kHangulFolder = "\xEA\xB2\x8C\xEC\x9E\x84 \xED\x8F\xB4\xEB\x8D\x94";
const std::string kHangulFile = "\xEB\x8D\xB0\xEC\x9D\xB4\xED\x84\xB0.grf";

// ---- Reading ---------------------------------------------------------------------

TEST(PlatformRead, SequentialAndPositionedReads) {
  ScratchDir d;
  const std::string file = d.Write(kHangulFolder + "/" + kHangulFile, "0123456789");
  Result<File> f = File::Open(file);
  ASSERT_TRUE(f.ok()) << f.err.message();
  EXPECT_EQ(f.value.Size().value, 10);
  char buf[16] = {};
  ASSERT_FALSE(f.value.ReadAt(buf, 3, 6));
  EXPECT_EQ(std::string(buf, 3), "678");
  // A positioned read leaves the sequential position alone.
  Result<size_t> got = f.value.Read(buf, 2);
  ASSERT_TRUE(got.ok()) << got.err.message();
  EXPECT_EQ(std::string(buf, got.value), "01");
  got = f.value.Read(buf, sizeof buf);
  ASSERT_TRUE(got.ok()) << got.err.message();
  EXPECT_EQ(std::string(buf, got.value), "23456789");
  got = f.value.Read(buf, sizeof buf);
  EXPECT_TRUE(got.ok() && got.value == 0) << "the end of the file reads as 0 bytes";

  struct Case {
    const char* name;
    size_t n;
    int64_t offset;
    const char* want;  // the bytes, or the error
  } cases[] = {
      {"the whole file", 10, 0, "0123456789"},
      {"up to the last byte", 2, 8, "89"},
      {"nothing at the end", 0, 10, ""},
      {"past the end", 4, 8, "unexpected end of file"},
      {"wholly beyond the end", 1, 20, "unexpected end of file"},
  };
  for (const Case& c : cases) {
    Error err = f.value.ReadAt(buf, c.n, c.offset);
    EXPECT_EQ(err ? err.message() : std::string(buf, c.n), c.want) << c.name;
  }
}

TEST(PlatformRead, MissingPathsGiveTheSystemsWords) {
  ScratchDir d;
  const std::string missing = d.Full("missing");
  EXPECT_FALSE(Stat(missing).ok());
  EXPECT_FALSE(Lstat(missing).ok());
  EXPECT_FALSE(ReadDir(missing).ok());
  EXPECT_FALSE(File::Open(missing).ok());
  Error err = RemoveFile(missing);
  EXPECT_FALSE(err.message().empty());
  EXPECT_FALSE(Contains(err.message(), "\n"));
  EXPECT_FALSE(Contains(File::Open(missing).err.message(), "\n"));
}

// Opening refuses at once whatever is not a plain file, and, given a folder, whatever
// lies outside it once links are resolved; a link that stays inside is followed.
TEST(PlatformRead, OpeningTakesOnlyPlainFilesInsideTheFolder) {
  ScratchDir d, elsewhere;
  const std::string folder = d.MakeDir("client");
  d.Write("client/real.txt", "inside");
  d.Write("beside.txt", "beside");
  d.MakeDir("client/sub");
  const std::string outside = elsewhere.Write("secret.txt", "secret");
  const bool links = testutil::MakeSymlink(d.Full("client/real.txt"), d.Full("client/inside-link.txt")) &&
                     testutil::MakeSymlink(outside, d.Full("client/outside-link.txt")) &&
                     testutil::MakeSymlink(elsewhere.path(), d.Full("client/outside-folder"), true);
  const bool fifo = !RunProcess("mkfifo", {d.Full("client/fifo")}, {}, std::chrono::seconds(10)).err;
  struct Case {
    const char* rel;
    bool needsLinks, needsFifo;
    const char* inFolder;  // the content read, or the refusal, with the folder given
    const char* anywhere;  // the same without it
  } cases[] = {
      {"client/real.txt", false, false, "inside", "inside"},
      {"client/sub", false, false, "not a regular file", "not a regular file"},
      {"client/sub/../real.txt", false, false, "inside", "inside"},
      {"client/../beside.txt", false, false, "a link to outside the game folder", "beside"},
      {"client/inside-link.txt", true, false, "inside", "inside"},
      {"client/outside-link.txt", true, false, "a link to outside the game folder", "secret"},
      {"client/outside-folder/secret.txt", true, false, "a link to outside the game folder", "secret"},
      {"client/fifo", false, true, "not a regular file", "not a regular file"},
  };
  for (const Case& c : cases) {
    if ((c.needsLinks && !links) || (c.needsFifo && !fifo)) continue;
    for (const bool inFolder : {true, false}) {
      Result<File> f = File::Open(d.Full(c.rel), inFolder ? folder : std::string());
      char buf[16] = {};
      Result<size_t> n = f.err ? Result<size_t>(f.err) : f.value.Read(buf, sizeof buf);
      EXPECT_EQ(n.err ? n.err.message() : std::string(buf, n.value), inFolder ? c.inFolder : c.anywhere)
          << c.rel << (inFolder ? " in the folder" : " anywhere");
    }
  }
  if (!links || !fifo) GTEST_SKIP() << "no symbolic links or no FIFOs here; the rest was tried";
}

// The advice a failed read carries follows what failed: a disk that could not give the
// data back is not a file another program holds.
TEST(PlatformRead, ReadErrorsOfAFailingDiskAreToldApart) {
  EXPECT_EQ(ReadErrorAdvice(Error::New("The file is busy")), "");
  EXPECT_EQ(ReadErrorAdvice(Error::Wrap("read x: ", errFileBlocked)),
            " (is the game running, or is the file blocked?)");
  // The kernel answers a read of this process's own memory at address 0 with an
  // input/output error, as a failing disk does.
  if (platform::kWindows) GTEST_SKIP() << "no such file here";
  Result<File> mem = File::Open("/proc/self/mem");
  ASSERT_TRUE(mem.ok()) << mem.err.message();
  char buf[16];
  const Error err = mem.value.ReadAt(buf, sizeof buf, 0);
  EXPECT_EQ(err.message(), "Input/output error");
  EXPECT_TRUE(err.Is(errDiskFailing));
  EXPECT_EQ(ReadErrorAdvice(err),
            " (the disk may be failing - copy the client folder to another disk, or have this disk checked)");
}

// ---- Listing ---------------------------------------------------------------------

TEST(PlatformList, SortedByBytesWithTypesAndSizes) {
  ScratchDir d;
  const std::string folder = d.MakeDir(kHangulFolder);
  const std::string file = d.Write(kHangulFolder + "/" + kHangulFile, "0123456789");
  d.MakeDir(kHangulFolder + "/sub");
  d.Write(kHangulFolder + "/B.txt", "");
  d.Write(kHangulFolder + "/a.txt", "abc");

  Result<std::vector<DirEntry>> top = ReadDir(d.path());
  ASSERT_TRUE(top.ok()) << top.err.message();
  ASSERT_EQ(top.value.size(), 1u);
  EXPECT_EQ(top.value[0].name, kHangulFolder);
  EXPECT_EQ(top.value[0].type, FileType::kDirectory);

  Result<std::vector<DirEntry>> inside = ReadDir(folder);
  ASSERT_TRUE(inside.ok()) << inside.err.message();
  Lines names;
  for (const auto& e : inside.value) names.push_back(e.name);
  // Byte order: upper case before lower case, Hangul after ASCII; no "." or "..".
  ASSERT_EQ(names, (Lines{"B.txt", "a.txt", "sub", kHangulFile}));
  EXPECT_EQ(inside.value[0].type, FileType::kRegular);
  EXPECT_EQ(inside.value[2].type, FileType::kDirectory);
  EXPECT_EQ(inside.value[3].type, FileType::kRegular);
  // The listing brings a file's size along, so the folder scan needs no look per file.
  EXPECT_EQ(inside.value[0].size, std::optional<int64_t>(0));
  EXPECT_EQ(inside.value[1].size, std::optional<int64_t>(3));
  EXPECT_EQ(inside.value[3].size, std::optional<int64_t>(10));
  EXPECT_FALSE(inside.value[2].size);

  Result<std::vector<DirEntry>> empty = ReadDir(d.MakeDir("empty"));
  EXPECT_TRUE(empty.ok() && empty.value.empty()) << empty.err.message();

  for (auto stat : {Stat, Lstat}) {
    Result<FileInfo> info = stat(file);
    ASSERT_TRUE(info.ok()) << info.err.message();
    EXPECT_EQ(info.value.type, FileType::kRegular);
    EXPECT_EQ(info.value.size, 10);
    EXPECT_LT(std::chrono::abs(Clock::now() - info.value.modified), std::chrono::minutes(5));
    EXPECT_EQ(stat(folder).value.type, FileType::kDirectory);
  }
}

// A link is reported as a link by Lstat and by the listing, so that a walk of the
// client folder never leaves it; Stat alone looks through it.
TEST(PlatformList, LinksAreReportedNotFollowed) {
  ScratchDir d;
  const std::string targetFile = d.Write("target.txt", "12345");
  const std::string targetFolder = d.MakeDir("target");
  d.Write("target/inside.txt", "x");
  const std::string links = d.MakeDir("links");
  struct Case {
    const char* name;
    std::string target;
    bool folder;
    std::optional<FileType> through;  // what Stat sees through the link; none when it fails
  } cases[] = {
      {"to-file", targetFile, false, FileType::kRegular},
      {"to-folder", targetFolder, true, FileType::kDirectory},
      {"to-nowhere", d.Full("nowhere"), false, std::nullopt},
  };
  for (const Case& c : cases) {
    if (!testutil::MakeSymlink(c.target, path::Join(links, c.name), c.folder)) {
      // Windows lets only administrators and developer mode make links.
      GTEST_SKIP() << "this user may not make symbolic links here";
    }
  }
  Result<std::vector<DirEntry>> listed = ReadDir(links);
  ASSERT_TRUE(listed.ok()) << listed.err.message();
  ASSERT_EQ(listed.value.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string link = path::Join(links, c.name);
    EXPECT_EQ(listed.value[i].name, c.name);
    EXPECT_EQ(listed.value[i].type, FileType::kSymlink) << c.name;
    EXPECT_FALSE(listed.value[i].size) << c.name;
    Result<FileInfo> own = Lstat(link);
    EXPECT_TRUE(own.ok() && own.value.type == FileType::kSymlink) << c.name << ": " << own.err.message();
    Result<FileInfo> through = Stat(link);
    EXPECT_EQ(through.ok() ? std::optional(through.value.type) : std::nullopt, c.through) << c.name;
  }
  EXPECT_EQ(Stat(path::Join(links, "to-file")).value.size, 5);
}

// Windows file systems find a name in any case, and so does Wine on Linux's; Linux
// itself does not.
TEST(PlatformList, CaseOfNamesCountsOffWindowsOnly) {
  ScratchDir d;
  d.Write("Data/Client.GRF", "grf");
  struct Case {
    const char* rel;
    bool exact;
  } cases[] = {
      {"Data/Client.GRF", true},
      {"data/client.grf", false},
      {"DATA/CLIENT.GRF", false},
      {"Data/client.GRF", false},
  };
  for (const Case& c : cases) {
    const std::string p = d.Full(c.rel);
    const bool found = c.exact || kWindows;
    EXPECT_EQ(Stat(p).ok(), found) << c.rel;
    EXPECT_EQ(File::Open(p).ok(), found) << c.rel;
  }
  EXPECT_EQ(ReadDir(d.Full("DATA")).ok(), kWindows);
  // Whatever case found the folder, the listing gives the name as it was made.
  Result<std::vector<DirEntry>> listed = ReadDir(d.Full(kWindows ? "DATA" : "Data"));
  ASSERT_TRUE(listed.ok()) << listed.err.message();
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0].name, "Client.GRF");
}

// ---- Files made where others can write too ----------------------------------------

fs::perms Rights(const std::string& path) { return fs::symlink_status(path).permissions() & fs::perms::all; }

TEST(PlatformNewFile, NeverOpensWhatIsAlreadyThere) {
  ScratchDir d;
  const std::string victim = d.Write("victim.txt", "precious");
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"a file", victim},
      {"a folder", d.MakeDir("folder")},
      {"a link to a file", d.Full("link")},
      {"a link to nowhere", d.Full("dangling")},
  };
  const bool links =
      testutil::MakeSymlink(victim, cases[2].path) && testutil::MakeSymlink(d.Full("nowhere"), cases[3].path);
  for (const auto& c : cases) {
    if (!Lstat(c.path).ok()) continue;  // no links on this system
    Result<NewFile> f = NewFile::Create(c.path, {});
    EXPECT_TRUE(f.err.Is(errFileExists)) << c.name << ": " << f.err.message();
  }
  EXPECT_EQ(ReadAll(victim), "precious");
  EXPECT_FALSE(Lstat(d.Full("nowhere")).ok()) << "created through the dangling link";
  if (!links) GTEST_SKIP() << "no symbolic links here; files and folders were tried";
}

TEST(PlatformNewFile, WritesAndRemovesOnlyWhatItMade) {
  ScratchDir d;
  Result<NewFile> kept = NewFile::Create(d.Full("kept.txt"), {});
  ASSERT_TRUE(kept.ok()) << kept.err.message();
  EXPECT_FALSE(kept.value.Write("abc"));
  EXPECT_FALSE(kept.value.Close());
  EXPECT_EQ(ReadAll(d.Full("kept.txt")), "abc");
  if (!kWindows) {
    EXPECT_EQ(Rights(d.Full("kept.txt")) & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
  }

  Result<NewFile> probe = NewFile::Create(d.Full("probe"), {.removeOnClose = true});
  ASSERT_TRUE(probe.ok()) << probe.err.message();
  EXPECT_FALSE(probe.value.Write("x"));
  EXPECT_FALSE(probe.value.Close());
  EXPECT_FALSE(Lstat(d.Full("probe")).ok());

  // Someone moves ours away and puts their own file under the name: theirs stays.
  Result<NewFile> moved = NewFile::Create(d.Full("probe"), {.removeOnClose = true});
  ASSERT_TRUE(moved.ok()) << moved.err.message();
  std::error_code ec;
  fs::rename(d.Full("probe"), d.Full("moved"), ec);
  ASSERT_FALSE(ec) << ec.message();
  d.Write("probe", "theirs");
  EXPECT_FALSE(moved.value.Close());
  EXPECT_EQ(ReadAll(d.Full("probe")), "theirs");
}

TEST(PlatformTempFile, NewOwnerOnlyFileWithTheData) {
  ScratchDir d;
  Result<std::string> a = CreateTempFile(d.path(), "velmar-summary-*.txt", "summary");
  Result<std::string> b = CreateTempFile(d.path(), "velmar-summary-*.txt");
  ASSERT_TRUE(a.ok() && b.ok()) << a.err.message() << b.err.message();
  EXPECT_NE(a.value, b.value);
  EXPECT_EQ(path::Dir(a.value), d.path());
  EXPECT_TRUE(StartsWith(path::Base(a.value), "velmar-summary-") && EndsWith(a.value, ".txt")) << a.value;
  EXPECT_EQ(ReadAll(a.value), "summary");
  EXPECT_EQ(ReadAll(b.value), "");
  if (!kWindows) {
    EXPECT_EQ(Rights(a.value), fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST(PlatformPrivateDir, NewForEveryCallAndOwnerOnly) {
  ScratchDir d;
  // What the window used to take whoever made it first, here made by another user.
  const std::string premade = d.MakeDir("Velmar-Checker-WebView");
  if (!kWindows && IsElevated()) fs::permissions(premade, fs::perms::all);
  Result<std::string> a = CreatePrivateDir(d.path(), "Velmar-Checker-WebView-");
  Result<std::string> b = CreatePrivateDir(d.path(), "Velmar-Checker-WebView-");
  ASSERT_TRUE(a.ok() && b.ok()) << a.err.message() << b.err.message();
  EXPECT_NE(a.value, b.value);
  EXPECT_NE(a.value, premade);
  EXPECT_TRUE(StartsWith(path::Base(a.value), "Velmar-Checker-WebView-")) << a.value;
  EXPECT_EQ(Lstat(a.value).value.type, FileType::kDirectory);
  if (!kWindows) {
    EXPECT_EQ(Rights(a.value), fs::perms::owner_all);
  }
}

TEST(PlatformRemoveTree, RemovesEverythingAndFollowsNoLink) {
  ScratchDir d;
  const std::string outside = d.MakeDir("outside");
  d.Write("outside/keep.txt", "keep");
  const std::string tree = d.MakeDir("profile");
  d.Write("profile/Default/Preferences", "{}");
  d.Write("profile/Local State", "{}");
  const bool links = testutil::MakeSymlink(outside, d.Full("profile/Default/out"), true) &&
                     testutil::MakeSymlink(d.Full("outside/keep.txt"), d.Full("profile/keep-link"));
  EXPECT_FALSE(RemoveTree(tree));
  EXPECT_FALSE(Lstat(tree).ok());
  EXPECT_EQ(ReadAll(d.Full("outside/keep.txt")), "keep");
  if (!links) GTEST_SKIP() << "no symbolic links here; a plain tree was removed";
}

// ---- Program lookup ------------------------------------------------------------

// A program that leaves a mark when it runs.
std::string WriteProgram(const ScratchDir& d, const std::string& rel, const std::string& mark) {
  std::string full = d.Write(rel, "#!/bin/sh\necho ran > '" + mark + "'\n");
  fs::permissions(full, fs::perms::owner_all, fs::perm_options::add);
  return full;
}

TEST(PlatformLookPath, RefusesWhatOnlyAnEmptyOrRelativeEntryFinds) {
  ScratchDir d;
  const std::string name = kWindows ? "velmar-probe.exe" : "velmar-probe";
  const std::string sep = kWindows ? ";" : ":";
  const std::string mark = d.Full("ran");
  const std::string bin = path::Dir(WriteProgram(d, "bin/" + name, mark));
  const std::string work = path::Dir(WriteProgram(d, "work/" + name, mark));
  const std::string empty = d.MakeDir("empty");
  testutil::ScopedWorkingDir cwd(work);
  struct Case {
    const char* name;
    std::string search;
    std::string want;  // the path found, or empty when refused
  } cases[] = {
      {"absolute entry", empty + sep + bin, path::Join(bin, name)},
      {"relative entry first", "." + sep + bin, ""},
      {"empty entry first", sep + bin, ""},
      {"relative entry to another folder", std::string("..") + platform::kPathSeparator + "bin", ""},
      {"only in the working folder", empty, ""},
  };
  for (const auto& c : cases) {
    testutil::ScopedEnv path("PATH", c.search);
    Result<std::string> found = LookPath("velmar-probe");
    EXPECT_EQ(found.value, c.want) << c.name;
    EXPECT_EQ(found.ok(), !c.want.empty()) << c.name << ": " << found.err.message();
  }
  {
    testutil::ScopedEnv path("PATH", "." + sep + bin);
    EXPECT_TRUE(Contains(RunProcess("velmar-probe", {}, {}, std::chrono::seconds(30)).err.message(),
                         "relative to current directory"));
    StartDetached("velmar-probe", {});
  }
  if (!kWindows) {
    testutil::ScopedEnv path("PATH", bin);
    EXPECT_FALSE(RunProcess("velmar-probe", {}, {}, std::chrono::seconds(30)).err);
    EXPECT_EQ(ReadAll(mark), "ran\n") << "the absolute entry's program runs";
    RemoveFile(mark);
  }
  EXPECT_FALSE(Lstat(mark).ok()) << "a program from the working folder ran";
}

// ---- Places ----------------------------------------------------------------------

TEST(PlatformPlaces, TempAndHomeFoldersComeFromTheEnvironment) {
  ASSERT_EQ(Stat(TempDir()).value.type, FileType::kDirectory) << TempDir();
  ScratchDir d;
  const std::string homeVar = kWindows ? "USERPROFILE" : "HOME";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string wantTemp;
  };
  // Windows reads TMP, then TEMP, and drops the trailing backslash of any folder but a
  // drive's root; elsewhere TMPDIR is taken as it stands, and /tmp without it.
  const std::vector<Case> cases =
      kWindows ? std::vector<Case>{
                     {"TMP", {{"TMP", d.path()}}, d.path()},
                     {"TMP with a trailing backslash", {{"TMP", d.path() + "\\"}}, d.path()},
                     {"TEMP without TMP", {{"TMP", ""}, {"TEMP", d.path()}}, d.path()},
                     {"a drive's root", {{"TMP", "C:\\"}}, "C:\\"},
                 }
               : std::vector<Case>{
                     {"TMPDIR", {{"TMPDIR", d.path()}}, d.path()},
                     {"no TMPDIR", {{"TMPDIR", ""}}, "/tmp"},
                 };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name.c_str(), value));
    EXPECT_EQ(TempDir(), c.wantTemp) << c.name;
  }
  {
    ScopedEnv home(homeVar.c_str(), d.path());
    EXPECT_EQ(HomeDir(), d.path());
  }
  ScopedEnv noHome(homeVar.c_str(), "");
  EXPECT_EQ(HomeDir(), "") << "unknown, not made up";
}

TEST(PlatformPlaces, OwnProgramAndWorkingFolder) {
  Result<std::string> exe = ExecutablePath();
  ASSERT_TRUE(exe.ok()) << exe.err.message();
  EXPECT_TRUE(path::IsAbs(exe.value)) << exe.value;
  EXPECT_EQ(AsciiLower(path::Base(exe.value)), kWindows ? "velmar_tests.exe" : "velmar_tests") << exe.value;
  EXPECT_EQ(Stat(exe.value).value.type, FileType::kRegular);

  ScratchDir d;
  testutil::ScopedWorkingDir cwd(d.path());
  Result<std::string> here = CurrentDir();
  ASSERT_TRUE(here.ok()) << here.err.message();
  EXPECT_EQ(here.value, d.path());
  EXPECT_EQ(AbsPath("sub"), path::Join(d.path(), "sub"));
  EXPECT_EQ(AbsPath(d.Full("a/../b")), d.Full("b"));
}

// ---- Time and hashing --------------------------------------------------------------

TEST(PlatformTime, LocalTimeCarriesTheOffsetInForce) {
  // 2024-01-15 12:00:00 UTC and 2024-07-15 12:00:00 UTC: each reading is the UTC time
  // moved by its own offset (which differs between the two where DST applies).
  for (int64_t unixSeconds : {1705320000LL, 1721044800LL}) {
    const LocalTime t = ToLocalTime(Clock::time_point(std::chrono::seconds(unixSeconds)));
    const int minutesOfDay = t.hour * 60 + t.minute;
    const int expected = ((12 * 60 + t.utcOffsetMinutes) % 1440 + 1440) % 1440;
    EXPECT_EQ(minutesOfDay, expected) << unixSeconds;
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.year, 2024);
  }
}

std::string Hex(const std::array<uint8_t, 32>& digest) {
  std::string out;
  for (uint8_t b : digest) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  return out;
}

TEST(PlatformSha256, KnownDigests) {
  ASSERT_FALSE(Sha256::Unavailable()) << Sha256::Unavailable().message();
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

// ---- Processes -------------------------------------------------------------------

struct Command {
  std::string program;
  std::vector<std::string> args;
};

// The tests' stand-in for powershell.exe (tests/standin), built for both systems,
// running one stand-in command a line.
Command Standin(const Lines& commands) {
  std::string script;
  for (const std::string& c : commands) script += "#standin: " + c + "\n";
  return {std::string(VELMAR_STANDIN_DIR) + kPathSeparator + "powershell.exe",
          {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand", Base64(Utf16LE(script))}};
}

ProcessResult RunChild(const Command& c, milliseconds timeout,
                       std::vector<std::pair<std::string, std::string>> extraEnv = {}) {
  // None of the stand-in's other switches left over from the environment the tests run in.
  extraEnv.insert(extraEnv.begin(), {{"STANDIN_COMMANDS", ""}, {"STANDIN_RECORDINGS", ""}});
  return RunProcess(c.program, c.args, extraEnv, timeout);
}

TEST(PlatformProcess, OutputExitStatusAndEnvironment) {
  ScopedEnv inherited("VELMAR_CONTRACT_INHERITED", "inherited");
  ScopedEnv replaced("VELMAR_CONTRACT_REPLACED", "inherited");
  struct Case {
    const char* name;
    Lines commands;
    std::string wantErr;
    std::string wantOutput;
  } cases[] = {
      {"output and a clean exit", {"print-utf8 one", "print two\\r\\n"}, "", "one\ntwo\r\n"},
      {"exit status after some output", {"print-utf8 before", "exit 3"}, "exit status 3", "before\n"},
      {"the caller's environment, extra variables over it",
       {"echo-env VELMAR_CONTRACT_INHERITED", "echo-env VELMAR_CONTRACT_REPLACED", "echo-env VELMAR_CONTRACT_EXTRA"},
       "",
       "inherited\nextra\nadded\n"},
  };
  for (const Case& c : cases) {
    ProcessResult run = RunChild(Standin(c.commands), milliseconds(30000),
                                 {{"VELMAR_CONTRACT_REPLACED", "extra"}, {"VELMAR_CONTRACT_EXTRA", "added"}});
    EXPECT_EQ(run.err.message(), c.wantErr) << c.name;
    EXPECT_EQ(run.output, c.wantOutput) << c.name;
  }
}

TEST(PlatformProcess, StartFailureIsAnError) {
  ScratchDir d;
  const std::string missing = d.Full(kWindows ? "missing.exe" : "missing");
  ProcessResult run = RunProcess(missing, {}, {}, milliseconds(30000));
  EXPECT_TRUE(run.err) << "a program that is not there ran";
  EXPECT_EQ(run.output, "");
}

// Every argument must reach the child exactly as given: on Windows the C runtime's
// splitting rules treat backslashes before a quote, and a trailing backslash inside
// quotes, specially.
TEST(PlatformProcess, ArgumentsReachTheChildUnchanged) {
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
  Command echo = Standin({});
  echo.args = {"-StandinEchoArgs"};
  echo.args.insert(echo.args.end(), args.begin(), args.end());
  ProcessResult run = RunChild(echo, milliseconds(30000));
  ASSERT_FALSE(run.err) << run.err.message();
  Lines got = Split(run.output, '\n');
  ASSERT_FALSE(got.empty());
  got.pop_back();  // after the last line end
  EXPECT_EQ(got, args);
}

TEST(PlatformProcess, DeadlineEndsTheChildAndKeepsItsOutput) {
  const auto start = std::chrono::steady_clock::now();
  ProcessResult run = RunChild(Standin({"print-utf8 early", "sleep-ms 8000", "print-utf8 late"}), milliseconds(1000));
  EXPECT_EQ(run.err.message(), "context deadline exceeded");
  EXPECT_EQ(run.output, "early\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// A child that starts a helper of its own, which leaves `mark` after `delay`, prints
// "started" once the helper runs and then waits for it. On POSIX the helper is the
// shell's background job, in the child's process group; on Windows it is a copy of
// the stand-in, in the child's job. (The stand-in's own helper leaves the process
// group on POSIX, as StartDetached does there.)
Command ChildWithHelper(const std::string& mark, milliseconds delay) {
  if (kWindows) {
    return Standin(
        {"spawn-touch " + std::to_string(delay.count()) + " " + mark, "print-utf8 started", "wait-file 8000 " + mark});
  }
  const std::string seconds = std::to_string(static_cast<double>(delay.count()) / 1000);
  return {"sh", {"-c", "(sleep " + seconds + "; : > '" + mark + "') & echo started; wait"}};
}

TEST(PlatformProcess, DeadlineEndsWhatTheChildStarted) {
  ScratchDir d;
  struct Case {
    const char* name;
    milliseconds delay;    // before the helper leaves its mark
    milliseconds timeout;  // of the child
    const char* wantErr;
    bool wantMark;
  } cases[] = {
      // First proof that the helper does leave its mark when nobody stops it.
      {"helper done before the deadline", milliseconds(0), milliseconds(30000), "", true},
      {"deadline before the helper is done", milliseconds(1500), milliseconds(800), "context deadline exceeded", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string mark = d.Full("mark-" + std::to_string(i));
    const auto start = std::chrono::steady_clock::now();
    ProcessResult run = RunChild(ChildWithHelper(mark, c.delay), c.timeout);
    EXPECT_EQ(run.err.message(), c.wantErr) << c.name;
    ASSERT_EQ(run.output, "started\n") << c.name << ": the deadline came before the helper ran";
    // Past the time the helper would have left its mark.
    std::this_thread::sleep_until(start + c.delay + milliseconds(500));
    EXPECT_EQ(Stat(mark).ok(), c.wantMark) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
  }
}

}  // namespace
}  // namespace velmar::platform
