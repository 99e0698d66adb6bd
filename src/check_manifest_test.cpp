/*
 * Builds a small client folder and the manifest that describes it, runs compareWithManifest on the
 * pair and checks the report's texts, their order and the progress calls. The fixture holds both
 * sides: matching fills folder and manifest, official only the manifest, and a direct write only
 * the folder, so a test sets up a difference by choosing between them. Its compare method scans
 * the folder, lets the test interfere, runs the comparison and returns copies of the results. The
 * archive tests add packed files whose bytes differ while their entries may still agree with the
 * manifest's content list.
 */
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

using testutil::RecordingReporter;
using testutil::ScratchDir;
using Lines = std::vector<std::string>;

// The text is fixed and not tied to the file a test writes: the first test's Velmar.exe has 10
// bytes and still gets this line. It only shows that the comparison appends after lines already in
// the section.
constexpr const char* kExeLine = "Velmar.exe: 3 bytes";

// Writes two lower-case digits per byte, high half first, so the byte 0xa5 becomes "a5" and a
// whole digest 64 characters.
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

  // Adds to the manifest only; unless the test also writes the path, the file counts as missing.
  // Use the returned reference before adding another file, since growth of the list may move its
  // elements.
  MFile& official(const std::string& path, std::string_view content) {
    MFile& f = m.Files.emplace_back();
    f.Path = path;
    f.Size = static_cast<int64_t>(content.size());
    f.SHA256 = sha256Hex(content);
    return f;
  }

  // An official file that the client folder holds unchanged.
  MFile& matching(const std::string& path, std::string_view content) {
    // The same bytes go to disk and into the manifest entry, so size and digest agree by
    // construction. Callers that want a difference use official and d.Write with separate
    // contents.
    d.Write(path, content);
    return official(path, content);
  }

  struct outcome {
    Lines problems, warnings, lines;
    std::set<std::string> inManifest;
  };

  // Runs the comparison the way the check run does: the same ignore list as the scan,
  // and the executable's line already in the section.
  outcome compare(const std::function<void(ScanMap&)>& tamper = nullptr) {
    // The manifest's own patterns come on top of the built-in ones, so a test can rely on the
    // defaults without setting m.Ignore.
    std::vector<std::string> patterns = defaultIgnore();
    patterns.insert(patterns.end(), m.Ignore.begin(), m.Ignore.end());
    // Scan and comparison must share one matcher. A file the scan skips but the comparison expects
    // would be reported as missing although it may be there.
    const matcher ign = newMatcher(patterns);
    ScanMap files = scanFolder(d.path(), ign).files;
    // Runs after the scan and before the comparison, the one moment when map and disk can be made
    // to disagree: a test either changes the map or removes a file that the map still lists.
    if (tamper) tamper(files);
    Report r;
    Section& sec = r.Section("CLIENT FILES");
    sec.Add(kExeLine);
    outcome out;
    compareWithManifest(r, sec, m, files, ign, out.inManifest);
    // The report is local to this method and the section belongs to it, so the texts are copied
    // out before both go away.
    out.problems = r.Problems;
    out.warnings = r.Warnings;
    out.lines = sec.Lines;
    return out;
  }
};

// Each file's content is its own relative path, which gives the three files different sizes and
// digests without extra test data.
TEST(CompareWithManifest, IdenticalClientGivesOnlyTheSummary) {
  fixture f;
  for (const char* rel : {"Velmar.exe", "data.grf", "System/itemInfo.lub"}) f.matching(rel, rel);
  RecordingReporter quiet;
  const auto got = f.compare();
  EXPECT_EQ(got.lines, (Lines{kExeLine, "3 of 3 official files are correct."}));
  EXPECT_TRUE(got.problems.empty());
  EXPECT_TRUE(got.warnings.empty());
  // The keys are lower-case paths, which is what lets a differently spelled path on disk or in the
  // manifest meet the same entry.
  EXPECT_EQ(got.inManifest, (std::set<std::string>{"velmar.exe", "data.grf", "system/iteminfo.lub"}));
}

// A path the manifest lists twice, in any letter case, is one file: counted, hashed and
// reported once, and the repetition noted.
TEST(CompareWithManifest, ARepeatedPathCountsOnce) {
  fixture f;
  for (const char* rel : {"Velmar.exe", "data.grf"}) f.matching(rel, rel);
  // Differs from the earlier entry only in letter case and has the same content, so it may neither
  // raise the total nor be hashed again. Five entries thus make three files: two correct and
  // gone.txt missing.
  f.official("DATA.GRF", "data.grf");
  f.official("gone.txt", "x");
  f.official("Gone.txt", "x");
  // The recorder is not passed to compare, yet its calls hold what the run reports, so it must be
  // constructed before the run starts.
  RecordingReporter rec;
  const auto got = f.compare();
  const std::string repeated =
      "The official file list names 2 path(s) more than once; each is counted once: DATA.GRF; Gone.txt";
  // The first spelling is used for the finding (gone.txt) and the later one for the note on
  // repetition (Gone.txt). The note stands directly below the summary, before the empty line that
  // opens the MISSING block.
  EXPECT_EQ(got.lines, (Lines{kExeLine, "2 of 3 official files are correct.", repeated, "",
                              "MISSING files:", "    gone.txt (1 bytes)"}));
  EXPECT_EQ(got.problems, Lines{"1 official file(s) are MISSING: gone.txt (1 bytes)"});
  const auto progress = testutil::StartingWith(rec.calls, "progress Verifying");
  ASSERT_FALSE(progress.empty());
  // 10 bytes of Velmar.exe plus 8 of data.grf make 18. Hashing the repeated archive again would
  // give 26.
  EXPECT_TRUE(EndsWith(progress.front(), "|18")) << "each file hashed once: " << progress.front();
}

// One progress over all hashing, whose total counts only the files that will be hashed:
// present, of the official size, and not presence-only.
TEST(CompareWithManifest, ProgressTotalCountsOnlyFilesThatWillBeHashed) {
  struct Case {
    const char* name;
    std::function<void(fixture&)> setup;
    std::string total;  // the first report's "|done|total": the label names whichever file is read first
  };
  for (const Case& c : {
           Case{"identical client",
                [](fixture& f) {
                  // The contents are the paths themselves: 10 + 8 + 19 = 37 bytes to hash.
                  for (const char* rel : {"Velmar.exe", "data.grf", "System/itemInfo.lub"}) f.matching(rel, rel);
                },
                "|37"},
           Case{"missing, resized and presence-only files are left out",
                [](fixture& f) {
                  // Only these 5 bytes count. b.txt has 3 bytes instead of 4, so its size already
                  // settles it; p.txt needs only to exist; gone.txt has nothing to read. With a
                  // single small file left, the first report is already complete, hence "|5|5".
                  f.matching("a.txt", "12345");
                  f.official("b.txt", "1234");
                  f.d.Write("b.txt", "123");
                  f.matching("p.txt", "abc");
                  f.m.PresenceOnly = {"p.txt"};
                  f.official("gone.txt", "1234567");
                },
                "|5|5"},
       }) {
    SCOPED_TRACE(c.name);
    // One worker reports after every block, so the first report is the first file's.
    const testutil::ScopedEnv oneWorker("VELMAR_THREADS", "1");
    fixture f;
    c.setup(f);
    RecordingReporter rec;
    // The outcome is dropped on purpose, as only the recorded calls matter here.
    f.compare();
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_TRUE(StartsWith(rec.calls.front(), "progress Verifying ")) << rec.calls.front();
    EXPECT_TRUE(EndsWith(rec.calls.front(), c.total)) << rec.calls.front();
    // The progress has to be closed even when some files were never hashed, so "done" must be the
    // last call in both cases.
    EXPECT_EQ(rec.calls.back(), "done");
  }
}

TEST(CompareWithManifest, EveryKindOfDifferenceInItsPlace) {
  fixture f;
  f.matching("Velmar.exe", "exe");
  f.official("data/Big.bin", "0123456789");
  // Found despite the capital B in the manifest, and reported under the spelling on disk. The
  // sizes, 4 against 10, are enough to call it different.
  f.d.Write("data/big.bin", "0123");
  f.official("same.txt", "abcd");
  // Same length as the official "abcd", so only the digest can tell them apart. This is the case
  // that gets the "same size" wording.
  f.d.Write("same.txt", "abce");
  f.official("empty.lua", "content");
  // Written without content. An empty file has its own wording instead of the usual "yours 0
  // bytes, official 7 bytes".
  f.d.Write("empty.lua");
  // 2048 bytes also shows the size format switching from bytes to "2.0 KB".
  f.official("Missing.spr", std::string(2048, 's'));
  // Covered by the default ignore patterns, since this test adds none. Although absent from the
  // folder it is not reported as missing, but it still counts in the total and its key still
  // enters inManifest.
  f.official("savedata/opt.lua", "ignored");
  f.official("presence.ini", "official");
  f.d.Write("presence.ini", "mine differs");
  f.official("presence2.ini", "x");
  f.matching("locked.dat", "lock");
  f.d.Write("notes.txt", "hi");
  // Presence-only waives the content, not the file: presence.ini is correct with other content,
  // while presence2.ini, matched by the same pattern but never written, is missing.
  f.m.PresenceOnly = {"presence*.ini"};

  // The file vanishes between scan and hashing: a read error that is neither a lock nor a
  // failing disk, so no advice is added to the system's words.
  const auto got = f.compare([&](ScanMap&) { platform::RemoveFile(f.d.Full("locked.dat")); });

  // The read error comes first because it is reported while the files are worked through; the
  // missing and different files are gathered and summed up afterwards, one problem for each kind.
  ASSERT_EQ(got.problems.size(), 3u);
  EXPECT_TRUE(StartsWith(got.problems[0], "Cannot read locked.dat: ")) << got.problems[0];
  EXPECT_FALSE(Contains(got.problems[0], "(")) << got.problems[0];
  EXPECT_EQ(got.problems[1], "2 official file(s) are MISSING: Missing.spr (2.0 KB); presence2.ini (1 bytes)");
  EXPECT_EQ(got.problems[2],
            "3 file(s) are DIFFERENT from the official client: data/big.bin: yours 4 bytes, official 10 bytes; "
            "same.txt: same size but different content (modified or corrupted); empty.lua is EMPTY (0 bytes), "
            "expected 7 bytes");
  EXPECT_TRUE(got.warnings.empty());
  // The two correct files are Velmar.exe and presence.ini. The other seven of the nine are three
  // different, two missing, one ignored and one unreadable, and the last two of these appear in no
  // block.
  EXPECT_EQ(got.lines, (Lines{kExeLine, "2 of 9 official files are correct.", "",
                              "MISSING files:", "    Missing.spr (2.0 KB)", "    presence2.ini (1 bytes)", "",
                              "DIFFERENT files:", "    data/big.bin: yours 4 bytes, official 10 bytes",
                              "    same.txt: same size but different content (modified or corrupted)",
                              "    empty.lua is EMPTY (0 bytes), expected 7 bytes", "",
                              "EXTRA files (not part of the official client):", "    notes.txt (2 bytes)"}));
  EXPECT_EQ(got.inManifest, (std::set<std::string>{"velmar.exe", "data/big.bin", "same.txt", "empty.lua", "missing.spr",
                                                   "savedata/opt.lua", "presence.ini", "presence2.ini", "locked.dat"}));
}

// Two limits apply to long lists: a problem names five files and a section block lists sixty.
// Seven missing files leave "+2 more" in the problem but fit in the block; 65 extra files overflow
// the block by five.
TEST(CompareWithManifest, ProblemsNameFiveAndSectionsListSixty) {
  fixture f;
  for (int i = 1; i <= 7; ++i) f.official(Sprintf("m%d.txt", i), "x");
  // Two digits keep the alphabetical order equal to the numeric one, so the sixty listed names are
  // exactly extra00 to extra59.
  for (int i = 0; i < 65; ++i) f.d.Write(Sprintf("extra%02d.txt", i), "x");
  const auto got = f.compare();
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(got.problems[0],
            "7 official file(s) are MISSING: m1.txt (1 bytes); m2.txt (1 bytes); m3.txt (1 bytes); m4.txt (1 bytes); "
            "m5.txt (1 bytes); ... (+2 more, see details below)");
  const auto extraAt = std::find(got.lines.begin(), got.lines.end(), "EXTRA files (not part of the official client):");
  ASSERT_NE(extraAt, got.lines.end());
  // Skips the executable's line and the summary. What remains up to the EXTRA heading is an empty
  // line, the MISSING heading, seven names and another empty line, ten in all.
  const Lines missing(got.lines.begin() + 2, extraAt);
  EXPECT_EQ(missing.size(), 2u + 7u + 1u);  // heading pair, seven names, the empty line before EXTRA
  const Lines extra(extraAt + 1, got.lines.end());
  // Sixty names and the line with the remainder. The size is asserted first because the checks
  // below index into the list.
  ASSERT_EQ(extra.size(), 61u);
  EXPECT_EQ(extra.front(), "    extra00.txt (1 bytes)");
  EXPECT_EQ(extra[59], "    extra59.txt (1 bytes)");
  EXPECT_EQ(extra.back(), "    ... and 5 more");
}

TEST(CompareWithManifest, UnofficialProgramFilesNextToTheGame) {
  fixture f;
  f.matching("Velmar.exe", "exe");
  for (const char* rel :
       {"a.dll", "x.asi", "new.grf", "tool.exe", "sub/b.dll", "unins000.exe", "readme.txt", "Velmar-Checker.exe"}) {
    // Only four of these lead to the warning. sub/b.dll is in a subfolder, unins000.exe and
    // readme.txt are merely listed as extra, and Velmar-Checker.exe is dropped by the ignore
    // patterns and does not even appear there.
    f.d.Write(rel, "x");
  }
  // The checker itself, under a name the ignore list does not cover.
  const std::string self = platform::ExecutablePath().value;
  ASSERT_FALSE(self.empty());
  // The map entry joins a made-up name and size with the real path of the running program. It is
  // listed as extra but not warned about, so the checker must be recognised by its path and not by
  // its name.
  const auto got = f.compare([&](ScanMap& files) { files.add("MyChecker.exe", self, 5); });
  EXPECT_EQ(got.warnings, Lines{"Unofficial program files next to the game: a.dll, new.grf, tool.exe, x.asi. Files "
                                "like these are loaded by the game or patcher and can cause crashes - remove them if "
                                "you did not add them on purpose"});
  // The extra files are sorted without regard to case: MyChecker.exe stands between a.dll and
  // new.grf, where a plain byte order would put it first.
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
    testutil::GrfWriter a;
    a.AddFile("data\\a.txt", "hello hello hello", 0x01, 9);
    a.AddFile("data\\b.txt", "world", 0x01, 9);
    official = a.Build();
    testutil::GrfWriter b;
    // Other letter case and other slashes than in the official archive. The entry must still be
    // matched with "data\\a.txt", or the repacked archive would count as lacking a file.
    b.AddFile("DATA/A.TXT", "hello hello hello", 0x01, 0);
    b.AddFile("data\\b.txt", "world", 0x01, 0);
    repacked = b.Build();
    testutil::GrfWriter c;
    // Leaves out b.txt, which gives exactly one "missing inside" and no other kind of finding.
    c.AddFile("data\\a.txt", "hello hello hello", 0x01, 0);
    lacking = c.Build();
  }
};

MFile& addArchive(fixture& f, const std::string& official, bool withList, const std::string& path = "data.grf") {
  MFile& mf = f.official(path, official);
  // A null GRF is what "no content list" means to the comparison; the test without a list depends
  // on it staying unset.
  if (withList) {
    mf.GRF = std::make_unique<MGRF>();
    mf.GRF->Version = 0x200;
    // The sizes are those of the unpacked entries built in archives, 17 for "hello hello hello"
    // and 5 for "world". Change both places together.
    mf.GRF->Add("data\\a.txt", 17, -1);
    mf.GRF->Add("data\\b.txt", 5, -1);
  }
  return mf;
}

// An archive that differs as a file goes to the archive comparison when the manifest has
// its content list, which then writes every line about it; without one it is different
// like any file. "{yours}" and "{official}" stand for the two archive sizes.
TEST(CompareWithManifest, DifferingArchive) {
  const archives a;
  struct Case {
    const char* name;
    std::string local;
    bool withList;
    Lines problems;
    Lines lines;
  };
  for (const Case& c : {
           Case{"repacked with matching contents is correct",
                a.repacked,
                true,
                {},
                {kExeLine, "1 of 1 official files are correct.", "",
                 "data.grf: packed differently from the official file, but all 2 files inside match - OK"}},
           Case{"contents that do not match are reported by the archive check only",
                a.lacking,
                true,
                {"data.grf does not match the official file: 1 missing inside, 0 different size, 0 different "
                 "content, 0 damaged"},
                {kExeLine, "0 of 1 official files are correct.", "",
                 "data.grf (yours {yours}, official {official}, 1 files inside, 0 extra):", "  missing inside:",
                 "    data\\b.txt"}},
           Case{"without a content list it is different like any file",
                a.repacked,
                false,
                {"1 file(s) are DIFFERENT from the official client: data.grf: yours {yours}, official {official}"},
                {kExeLine, "0 of 1 official files are correct.", "",
                 "DIFFERENT files:", "    data.grf: yours {yours}, official {official}"}},
       }) {
    SCOPED_TRACE(c.name);
    fixture f;
    addArchive(f, a.official, c.withList);
    f.d.Write("data.grf", c.local);
    RecordingReporter rec;
    const auto got = f.compare();
    // Takes the expected texts by value, because the case is const and the sizes are known only
    // once the archives are built. Texts without placeholders pass through unchanged.
    const auto sized = [&](Lines texts) {
      for (std::string& t : texts) {
        t = ReplaceAll(t, "{yours}", sizeStr(static_cast<int64_t>(c.local.size())));
        t = ReplaceAll(t, "{official}", sizeStr(static_cast<int64_t>(a.official.size())));
      }
      return texts;
    };
    EXPECT_EQ(got.problems, sized(c.problems));
    EXPECT_EQ(got.lines, sized(c.lines));
    EXPECT_TRUE(got.warnings.empty());
    // After the archive's own step the label of the comparison comes back.
    const auto inside = std::find(rec.calls.begin(), rec.calls.end(), "step files|Checking the files inside data.grf");
    // The step inside the archive must appear exactly when there is a content list, so its absence
    // is checked as well.
    EXPECT_EQ(inside != rec.calls.end(), c.withList);
    if (c.withList) {
      // The search starts at the archive's step and not at the first call, since the same label
      // may also stand before it.
      EXPECT_NE(std::find(inside, rec.calls.end(), "step files|Verifying game files"), rec.calls.end());
    }
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls.back(), "done");
  }
}

// Problems in manifest order (hashing failures and archive findings interleaved), then
// MISSING, then DIFFERENT, the warning last; in the section the archives' lines follow
// the summary, then the MISSING, DIFFERENT and EXTRA blocks.
TEST(CompareWithManifest, ArchiveLinesAndProblemsKeepTheirOrder) {
  const archives a;
  fixture f;
  f.matching("Velmar.exe", "exe");
  // Its position in the manifest matters: the archive finding, the read error of locked.dat and
  // the finding on B.GRF must come out in the order in which these files are added.
  addArchive(f, a.official, true, "a.grf");
  f.d.Write("a.grf", a.lacking);
  f.matching("locked.dat", "lock");
  addArchive(f, a.official, true, "B.GRF");
  testutil::GrfWriter broken;
  // These bytes take the place of the packed file table, so the archive opens but zlib rejects the
  // table; the end of the expected problem is zlib's own message.
  broken.packedTable = "garbage";
  const std::string brokenBytes = broken.Build();
  f.d.Write("B.GRF", brokenBytes);
  f.official("gone.txt", "gone");
  f.official("diff.txt", "official");
  f.d.Write("diff.txt", "mine");
  f.d.Write("x.dll", "x");

  RecordingReporter quiet;
  const auto got = f.compare([&](ScanMap&) { platform::RemoveFile(f.d.Full("locked.dat")); });

  ASSERT_EQ(got.problems.size(), 5u);
  EXPECT_EQ(got.problems[0],
            "a.grf does not match the official file: 1 missing inside, 0 different size, 0 different content, 0 "
            "damaged");
  EXPECT_TRUE(StartsWith(got.problems[1], "Cannot read locked.dat: ")) << got.problems[1];
  EXPECT_EQ(got.problems[2],
            "B.GRF: file table cannot be decompressed (corrupted, or encrypted by a protector): incorrect header "
            "check");
  EXPECT_EQ(got.problems[3], "1 official file(s) are MISSING: gone.txt (4 bytes)");
  EXPECT_EQ(got.problems[4],
            "1 file(s) are DIFFERENT from the official client: diff.txt: yours 4 bytes, official 8 bytes");
  EXPECT_EQ(got.warnings, Lines{"Unofficial program files next to the game: x.dll. Files like these are loaded by the "
                                "game or patcher and can cause crashes - remove them if you did not add them on "
                                "purpose"});
  // Only Velmar.exe is correct among the six. The unreadable B.GRF leaves a problem but no line
  // here, and neither archive is repeated under DIFFERENT.
  EXPECT_EQ(got.lines, (Lines{kExeLine, "1 of 6 official files are correct.", "",
                              Sprintf("a.grf (yours %s, official %s, 1 files inside, 0 extra):",
                                      sizeStr(static_cast<int64_t>(a.lacking.size())),
                                      sizeStr(static_cast<int64_t>(a.official.size()))),
                              "  missing inside:", "    data\\b.txt", "", "MISSING files:", "    gone.txt (4 bytes)",
                              "", "DIFFERENT files:", "    diff.txt: yours 4 bytes, official 8 bytes", "",
                              "EXTRA files (not part of the official client):", "    x.dll (1 bytes)"}));
}

}  // namespace
}  // namespace velmar
