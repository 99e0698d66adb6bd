#include "check_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "grf_writer.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/text.h"

namespace velmar {
namespace {

using testing::RecordingReporter;
using testing::ScratchDir;
using Lines = std::vector<std::string>;

constexpr const char* kExeLine = "Velmar.exe: 3 bytes";

std::string sha256Hex(std::string_view data) {
  platform::Sha256 h;
  h.Update(data.data(), data.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : h.Finish()) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// A manifest being put together next to the client folder it describes.
struct fixture {
  ScratchDir d;
  Manifest m;

  MFile& official(const std::string& path, std::string_view content) {
    MFile& f = m.Files.emplace_back();
    f.Path = path;
    f.Size = static_cast<int64_t>(content.size());
    f.SHA256 = sha256Hex(content);
    return f;
  }

  struct outcome {
    Lines problems, warnings, lines;
    std::set<std::string> inManifest;
  };

  // Runs the comparison the way the check run does: the same ignore list as the scan,
  // and the executable's line already in the section.
  outcome compare(const std::function<void(ScanMap&)>& tamper = nullptr) {
    std::vector<std::string> patterns = defaultIgnore();
    patterns.insert(patterns.end(), m.Ignore.begin(), m.Ignore.end());
    const matcher ign = newMatcher(patterns);
    ScanMap files = scanFolder(d.path(), ign).files;
    if (tamper) tamper(files);
    Report r;
    Section& sec = r.Section("CLIENT FILES");
    sec.Add(kExeLine);
    outcome out;
    compareWithManifest(r, sec, m, files, ign, out.inManifest);
    out.problems = r.Problems;
    out.warnings = r.Warnings;
    out.lines = sec.Lines;
    return out;
  }
};

TEST(CompareWithManifest, IdenticalClientGivesOnlyTheSummary) {
  fixture f;
  for (const char* rel : {"Velmar.exe", "data.grf", "System/itemInfo.lub"}) {
    f.official(rel, rel);
    f.d.Write(rel, rel);
  }
  RecordingReporter rec;
  const auto got = f.compare();
  EXPECT_EQ(got.lines, (Lines{kExeLine, "3 of 3 official files are correct."}));
  EXPECT_TRUE(got.problems.empty());
  EXPECT_TRUE(got.warnings.empty());
  EXPECT_EQ(got.inManifest, (std::set<std::string>{"velmar.exe", "data.grf", "system/iteminfo.lub"}));
  ASSERT_FALSE(rec.calls.empty());
  EXPECT_EQ(rec.calls.front(), "progress Verifying Velmar.exe|10|37");
  EXPECT_EQ(rec.calls.back(), "done");
}

TEST(CompareWithManifest, ProgressTotalCountsOnlyFilesThatWillBeHashed) {
  fixture f;
  f.official("a.txt", "12345");
  f.d.Write("a.txt", "12345");
  f.official("b.txt", "1234");
  f.d.Write("b.txt", "123");
  f.official("p.txt", "abc");
  f.d.Write("p.txt", "abc");
  f.m.PresenceOnly = {"p.txt"};
  f.official("gone.txt", "1234567");
  RecordingReporter rec;
  f.compare();
  ASSERT_FALSE(rec.calls.empty());
  EXPECT_EQ(rec.calls.front(), "progress Verifying a.txt|5|5");
  EXPECT_EQ(rec.calls.back(), "done");
}

TEST(CompareWithManifest, EveryKindOfDifferenceInItsPlace) {
  fixture f;
  f.official("Velmar.exe", "exe");
  f.d.Write("Velmar.exe", "exe");
  f.official("data/Big.bin", "0123456789");
  f.d.Write("data/big.bin", "0123");
  f.official("same.txt", "abcd");
  f.d.Write("same.txt", "abce");
  f.official("empty.lua", "content");
  f.d.Write("empty.lua");
  f.official("Missing.spr", std::string(2048, 's'));
  f.official("savedata/opt.lua", "ignored");
  f.official("presence.ini", "official");
  f.d.Write("presence.ini", "mine differs");
  f.official("presence2.ini", "x");
  f.official("locked.dat", "lock");
  f.d.Write("locked.dat", "lock");
  f.d.Write("notes.txt", "hi");
  f.m.PresenceOnly = {"presence*.ini"};

  // The file vanishes between scan and hashing, as a locked file fails to open.
  const auto got = f.compare([&](ScanMap&) { platform::RemoveFile(f.d.Full("locked.dat")); });

  ASSERT_EQ(got.problems.size(), 3u);
  EXPECT_TRUE(StartsWith(got.problems[0], "Cannot read locked.dat: ")) << got.problems[0];
  EXPECT_TRUE(EndsWith(got.problems[0], " (is the game running, or is the file blocked?)")) << got.problems[0];
  EXPECT_EQ(got.problems[1], "2 official file(s) are MISSING: Missing.spr (2.0 KB); presence2.ini (1 bytes)");
  EXPECT_EQ(got.problems[2],
            "3 file(s) are DIFFERENT from the official client: data/big.bin: yours 4 bytes, official 10 bytes; "
            "same.txt: same size but different content (modified or corrupted); empty.lua is EMPTY (0 bytes), "
            "expected 7 bytes");
  EXPECT_TRUE(got.warnings.empty());
  EXPECT_EQ(got.lines, (Lines{kExeLine, "2 of 9 official files are correct.", "", "MISSING files:",
                              "    Missing.spr (2.0 KB)", "    presence2.ini (1 bytes)", "", "DIFFERENT files:",
                              "    data/big.bin: yours 4 bytes, official 10 bytes",
                              "    same.txt: same size but different content (modified or corrupted)",
                              "    empty.lua is EMPTY (0 bytes), expected 7 bytes", "",
                              "EXTRA files (not part of the official client):", "    notes.txt (2 bytes)"}));
  EXPECT_EQ(got.inManifest,
            (std::set<std::string>{"velmar.exe", "data/big.bin", "same.txt", "empty.lua", "missing.spr",
                                   "savedata/opt.lua", "presence.ini", "presence2.ini", "locked.dat"}));
}

TEST(CompareWithManifest, ProblemsNameFiveAndSectionsListSixty) {
  fixture f;
  for (int i = 1; i <= 7; ++i) f.official(Sprintf("m%d.txt", i), "x");
  for (int i = 0; i < 65; ++i) f.d.Write(Sprintf("extra%02d.txt", i), "x");
  const auto got = f.compare();
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(got.problems[0],
            "7 official file(s) are MISSING: m1.txt (1 bytes); m2.txt (1 bytes); m3.txt (1 bytes); m4.txt (1 bytes); "
            "m5.txt (1 bytes); ... (+2 more, see details below)");
  const auto extraAt = std::find(got.lines.begin(), got.lines.end(), "EXTRA files (not part of the official client):");
  ASSERT_NE(extraAt, got.lines.end());
  const Lines missing(got.lines.begin() + 2, extraAt);
  EXPECT_EQ(missing.size(), 2u + 7u + 1u);  // heading pair, seven names, the empty line before EXTRA
  const Lines extra(extraAt + 1, got.lines.end());
  ASSERT_EQ(extra.size(), 61u);
  EXPECT_EQ(extra.front(), "    extra00.txt (1 bytes)");
  EXPECT_EQ(extra[59], "    extra59.txt (1 bytes)");
  EXPECT_EQ(extra.back(), "    ... and 5 more");
}

TEST(CompareWithManifest, UnofficialProgramFilesNextToTheGame) {
  fixture f;
  f.official("Velmar.exe", "exe");
  f.d.Write("Velmar.exe", "exe");
  for (const char* rel : {"a.dll", "x.asi", "new.grf", "tool.exe", "sub/b.dll", "unins000.exe", "readme.txt",
                          "Velmar-Checker.exe"}) {
    f.d.Write(rel, "x");
  }
  // The checker itself, under a name the ignore list does not cover.
  const std::string self = platform::ExecutablePath().value;
  ASSERT_FALSE(self.empty());
  const auto got = f.compare([&](ScanMap& files) { files[fileKey("MyChecker.exe")] = {"MyChecker.exe", self, 5}; });
  EXPECT_EQ(got.warnings, Lines{"Unofficial program files next to the game: a.dll, new.grf, tool.exe, x.asi. Files "
                                "like these are loaded by the game or patcher and can cause crashes - remove them if "
                                "you did not add them on purpose"});
  EXPECT_EQ(got.lines, (Lines{kExeLine, "1 of 1 official files are correct.", "",
                              "EXTRA files (not part of the official client):", "    a.dll (1 bytes)",
                              "    MyChecker.exe (5 bytes)", "    new.grf (1 bytes)", "    readme.txt (1 bytes)",
                              "    sub/b.dll (1 bytes)", "    tool.exe (1 bytes)", "    unins000.exe (1 bytes)",
                              "    x.asi (1 bytes)"}));
  EXPECT_TRUE(got.problems.empty());
}

// An archive that differs as a file but holds the official entries.
struct archives {
  std::string official, repacked, lacking;
  archives() {
    testing::GrfWriter a;
    a.AddFile("data\\a.txt", "hello hello hello", 0x01, 9);
    a.AddFile("data\\b.txt", "world", 0x01, 9);
    official = a.Build();
    testing::GrfWriter b;
    b.AddFile("DATA/A.TXT", "hello hello hello", 0x01, 0);
    b.AddFile("data\\b.txt", "world", 0x01, 0);
    repacked = b.Build();
    testing::GrfWriter c;
    c.AddFile("data\\a.txt", "hello hello hello", 0x01, 0);
    lacking = c.Build();
  }
};

MFile& addArchive(fixture& f, const std::string& official, bool withList) {
  MFile& mf = f.official("data.grf", official);
  if (withList) {
    mf.GRF = std::make_unique<MGRF>();
    mf.GRF->Version = 0x200;
    mf.GRF->Add("data\\a.txt", 17, -1);
    mf.GRF->Add("data\\b.txt", 5, -1);
  }
  return mf;
}

TEST(CompareWithManifest, RepackedArchiveWithMatchingContentsIsCorrect) {
  const archives a;
  fixture f;
  addArchive(f, a.official, true);
  f.d.Write("data.grf", a.repacked);
  RecordingReporter rec;
  const auto got = f.compare();
  EXPECT_TRUE(got.problems.empty());
  EXPECT_EQ(got.lines, (Lines{kExeLine, "1 of 1 official files are correct.", "",
                              "data.grf: packed differently from the official file, but all 2 files inside match - "
                              "OK"}));
  const auto inside = std::find(rec.calls.begin(), rec.calls.end(), "step files|Checking the files inside data.grf");
  ASSERT_NE(inside, rec.calls.end());
  EXPECT_NE(std::find(inside, rec.calls.end(), "step files|Verifying game files"), rec.calls.end());
  EXPECT_EQ(rec.calls.back(), "done");
}

TEST(CompareWithManifest, ArchiveThatDoesNotMatchIsReportedByTheArchiveCheckOnly) {
  const archives a;
  fixture f;
  addArchive(f, a.official, true);
  f.d.Write("data.grf", a.lacking);
  RecordingReporter quiet;
  const auto got = f.compare();
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_TRUE(StartsWith(got.problems[0], "data.grf does not match the official file: 1 missing inside"))
      << got.problems[0];
  ASSERT_GE(got.lines.size(), 3u);
  EXPECT_EQ(got.lines[1], "0 of 1 official files are correct.");
  EXPECT_EQ(std::count(got.lines.begin(), got.lines.end(), "DIFFERENT files:"), 0);
}

TEST(CompareWithManifest, ArchiveWithoutContentListIsDifferentLikeAnyFile) {
  const archives a;
  fixture f;
  addArchive(f, a.official, false);
  f.d.Write("data.grf", a.repacked);
  RecordingReporter quiet;
  const auto got = f.compare();
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_TRUE(StartsWith(got.problems[0], "1 file(s) are DIFFERENT from the official client: data.grf: "))
      << got.problems[0];
  EXPECT_EQ(got.lines[1], "0 of 1 official files are correct.");
}

}  // namespace
}  // namespace velmar
