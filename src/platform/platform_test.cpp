// Files and folders made where others can write too, and programs looked up on the
// search path: the same promises on both systems.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_util.h"
#include "util/path.h"
#include "util/text.h"

namespace velmar::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::ScratchDir;

fs::perms Rights(const std::string& path) { return fs::symlink_status(path).permissions() & fs::perms::all; }

TEST(NewFile, NeverOpensWhatIsAlreadyThere) {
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
      testing::MakeSymlink(victim, cases[2].path) && testing::MakeSymlink(d.Full("nowhere"), cases[3].path);
  for (const auto& c : cases) {
    if (!Lstat(c.path).ok()) continue;  // no links on this system
    Result<NewFile> f = NewFile::Create(c.path, {});
    EXPECT_TRUE(f.err.Is(errFileExists)) << c.name << ": " << f.err.message();
  }
  EXPECT_EQ(ReadAll(victim), "precious");
  EXPECT_FALSE(Lstat(d.Full("nowhere")).ok()) << "created through the dangling link";
  if (!links) GTEST_SKIP() << "no symbolic links here; files and folders were tried";
}

TEST(NewFile, WritesAndRemovesOnlyWhatItMade) {
  ScratchDir d;
  Result<NewFile> kept = NewFile::Create(d.Full("kept.txt"), {});
  ASSERT_TRUE(kept.ok()) << kept.err.message();
  EXPECT_FALSE(kept.value.Write("abc"));
  EXPECT_FALSE(kept.value.Close());
  EXPECT_EQ(ReadAll(d.Full("kept.txt")), "abc");
  if (!kWindows) {
    EXPECT_EQ(Rights(d.Full("kept.txt")) & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
  }

  Result<NewFile> probe = NewFile::Create(d.Full("probe"), {.remove_on_close = true});
  ASSERT_TRUE(probe.ok()) << probe.err.message();
  EXPECT_FALSE(probe.value.Write("x"));
  EXPECT_FALSE(probe.value.Close());
  EXPECT_FALSE(Lstat(d.Full("probe")).ok());

  // Someone moves ours away and puts their own file under the name: theirs stays.
  Result<NewFile> moved = NewFile::Create(d.Full("probe"), {.remove_on_close = true});
  ASSERT_TRUE(moved.ok()) << moved.err.message();
  std::error_code ec;
  fs::rename(d.Full("probe"), d.Full("moved"), ec);
  ASSERT_FALSE(ec) << ec.message();
  d.Write("probe", "theirs");
  EXPECT_FALSE(moved.value.Close());
  EXPECT_EQ(ReadAll(d.Full("probe")), "theirs");
}

TEST(CreateTempFile, NewOwnerOnlyFileWithTheData) {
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

TEST(PrivateDir, NewForEveryCallAndOwnerOnly) {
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

TEST(RemoveTree, RemovesEverythingAndFollowsNoLink) {
  ScratchDir d;
  const std::string outside = d.MakeDir("outside");
  d.Write("outside/keep.txt", "keep");
  const std::string tree = d.MakeDir("profile");
  d.Write("profile/Default/Preferences", "{}");
  d.Write("profile/Local State", "{}");
  const bool links = testing::MakeSymlink(outside, d.Full("profile/Default/out"), true) &&
                     testing::MakeSymlink(d.Full("outside/keep.txt"), d.Full("profile/keep-link"));
  EXPECT_FALSE(RemoveTree(tree));
  EXPECT_FALSE(Lstat(tree).ok());
  EXPECT_EQ(ReadAll(d.Full("outside/keep.txt")), "keep");
  if (!links) GTEST_SKIP() << "no symbolic links here; a plain tree was removed";
}

// A program that leaves a mark when it runs.
std::string WriteProgram(const ScratchDir& d, const std::string& rel, const std::string& mark) {
  const std::string full = d.Write(rel, "#!/bin/sh\necho ran > '" + mark + "'\n");
  fs::permissions(full, fs::perms::owner_all, fs::perm_options::add);
  return full;
}

TEST(LookPath, RefusesWhatOnlyAnEmptyOrRelativeEntryFinds) {
  ScratchDir d;
  const std::string name = kWindows ? "velmar-probe.exe" : "velmar-probe";
  const std::string sep = kWindows ? ";" : ":";
  const std::string mark = d.Full("ran");
  const std::string bin = path::Dir(WriteProgram(d, "bin/" + name, mark));
  const std::string work = path::Dir(WriteProgram(d, "work/" + name, mark));
  const std::string empty = d.MakeDir("empty");
  testing::ScopedCurrentDir cwd(work);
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
    testing::ScopedEnv path("PATH", c.search);
    Result<std::string> found = LookPath("velmar-probe");
    EXPECT_EQ(found.value, c.want) << c.name;
    EXPECT_EQ(found.ok(), !c.want.empty()) << c.name << ": " << found.err.message();
  }
  {
    testing::ScopedEnv path("PATH", "." + sep + bin);
    EXPECT_TRUE(Contains(RunProcess("velmar-probe", {}, {}, std::chrono::seconds(30)).err.message(),
                         "relative to current directory"));
    StartDetached("velmar-probe", {});
  }
  if (!kWindows) {
    testing::ScopedEnv path("PATH", bin);
    EXPECT_FALSE(RunProcess("velmar-probe", {}, {}, std::chrono::seconds(30)).err);
    EXPECT_EQ(ReadAll(mark), "ran\n") << "the absolute entry's program runs";
    RemoveFile(mark);
  }
  EXPECT_FALSE(Lstat(mark).ok()) << "a program from the working folder ran";
}

}  // namespace
}  // namespace velmar::platform
