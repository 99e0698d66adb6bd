/*
 * Builds small GRF archives in a scratch directory, or opens ready-made fixture files, and pins
 * down the exact report text that compareGRF and checkGRFStructure produce for them. An archive
 * and a check go through run, which hands back the verdict, problems, warnings and section lines
 * as plain copies for comparison. Case tables cover the wording and the choice of findings, while
 * separate tests look at which entries are read and what progress is shown. Progress is watched
 * through a RecordingReporter that is never passed to the check, so it has to exist before run is
 * called.
 */
#include "check_grf.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "grf_writer.h"
#include "test_util.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar {
namespace {

// The name must stay the same as the suite name of the multi-worker progress test at the end.
VELMAR_THREADED_SUITES(ParallelProgress);

using testutil::Crc32;
using testutil::GrfFixture;
using testutil::GrfWriter;
using testutil::OwnedFile;
using testutil::RecordingReporter;
using testutil::ScratchDir;
using testutil::ZlibCompress;

constexpr int64_t kOfficialSize = 2048;  // shown as "2.0 KB"
const std::string kNotGrfNote =
    "header is not a standard GRF header (the file may be encrypted/protected, or damaged); only its checksum can be "
    "verified";
// Expected from both checks, in the section lines and not among the problems.
const std::string kVersion103Note = "unusual GRF version 0x103; 2019 clients expect 0x200";

// A zlib stream ends with a four-byte checksum of the unpacked data. Flipping bits in its last
// byte leaves the header and the compressed data intact, so unpacking runs to the end and then
// fails with "incorrect data check". A test can therefore tell whether an entry was read: if it
// was, this failure shows up.
std::string badChecksum(std::string_view content) {
  std::string packed = ZlibCompress(content);
  packed.back() ^= 0x5A;
  return packed;
}

// The size is the count of bytes handed over, so the tests can put the same number into the
// expected texts.
OwnedFile writeArchive(const ScratchDir& dir, const std::string& rel, const std::string& bytes) {
  return OwnedFile{rel, dir.Write(rel, bytes), static_cast<int64_t>(bytes.size())};
}

// Writes the archive that `build` describes as x.grf.
OwnedFile writeArchive(const ScratchDir& dir, const std::function<void(GrfWriter&)>& build) {
  GrfWriter w;
  build(w);
  return writeArchive(dir, "x.grf", w.Build());
}

// The fixture's file name doubles as the relative path, which is why expected texts start with it.
// The size is read from disk.
OwnedFile fixtureFile(const std::string& file) {
  const std::string path = GrfFixture(file);
  return OwnedFile{file, path, platform::Stat(path).value.size};
}

// What one check wrote into a fresh report and its "CLIENT FILES" section.
struct Outcome {
  // Means something for compareGRF alone; the adapter for the structure check always returns
  // false.
  bool ok = false;
  std::vector<std::string> problems, warnings, lines;
};

using Check = std::function<bool(Report&, Section&, const localFile&)>;

// Every call gets its own report, so cases cannot see each other's findings. The section is a
// reference into that report, so its lines are copied out before the report goes away at the end
// of the function.
Outcome run(const localFile& lf, const Check& check) {
  Report r;
  Section& sec = r.Section("CLIENT FILES");
  Outcome out;
  out.ok = check(r, sec, lf);
  out.problems = r.Problems;
  out.warnings = r.Warnings;
  out.lines = sec.Lines;
  return out;
}

// The returned check keeps a reference to the manifest entry, not a copy. The MFile must outlive
// it, so callers hold it in a local variable and never pass a temporary.
Check comparedWith(const MFile& mf) {
  return [&mf](Report& r, Section& sec, const localFile& lf) { return compareGRF(r, sec, lf, mf); };
}

// checkGRFStructure gives no verdict, but Check needs a bool. The constant false fills that place,
// so a test of the structure check has to look at problems and lines.
Check structure(bool deep) {
  return [deep](Report& r, Section& sec, const localFile& lf) {
    checkGRFStructure(r, sec, lf, deep);
    return false;
  };
}

// The reporter calls of a pass over an archive's entries: the step, the first progress
// report (the first entry read, counted in stored bytes, of `total`), and the end.
void expectEntryPass(const std::vector<std::string>& calls, const std::string& rel, int64_t first, int64_t total) {
  // Three calls are the least a pass can make: step, one progress report, done. Stopping here
  // keeps the indexing below in range, but a failed ASSERT leaves this helper only, and the
  // calling test goes on.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "step files|Checking the files inside " + rel);
  EXPECT_EQ(calls[1], Sprintf("progress Checking inside %s|%d|%d", rel, first, total));
  EXPECT_EQ(calls.back(), "done");
}

// "{yours}" in an expected text stands for the size of the archive under test.
std::vector<std::string> withSize(const std::vector<std::string>& texts, int64_t size) {
  // Archive sizes depend on how well the entries compress, so they are filled in at run time.
  // Texts without the mark come through unchanged, and the official size can stay a literal "2.0
  // KB" because manifestFile sets it to 2048 for all cases.
  std::vector<std::string> out;
  for (const std::string& t : texts) out.push_back(ReplaceAll(t, "{yours}", sizeStr(size)));
  return out;
}

// One line of a manifest's content list. The checksum is wider than 32 bits so that -1, meaning
// none recorded, cannot collide with a real CRC-32, for which 0 is a legal value.
struct Official {
  std::string name;
  uint32_t size;
  int64_t crc;
};

// The path is x.grf even when a fixture is compared. Expected texts still carry the fixture's
// name, so the report must name the local file, not this path. No digest of the whole file is set,
// since compareGRF is tested on the content list.
MFile manifestFile(const std::vector<Official>& entries) {
  MFile mf;
  mf.Path = "x.grf";
  mf.Size = kOfficialSize;
  mf.GRF = std::make_unique<MGRF>();
  mf.GRF->Version = 0x200;
  for (const Official& e : entries) mf.GRF->Add(e.name, e.size, e.crc);
  return mf;
}

// The archive side of kStandard: the names, the lengths 5 and 6 and the contents must be changed
// in both places together, or cases that expect a match will fail.
void addStandard(GrfWriter& w) {
  w.AddFile("data\\a.txt", "alpha");
  w.AddFile("data\\b.txt", "bravo!");
}

const std::vector<Official> kStandard = {{"data\\a.txt", 5, Crc32("alpha")}, {"data\\b.txt", 6, Crc32("bravo!")}};

// Problems and lines are compared whole and in order, so an additional line fails a case just as a
// missing one does. Warnings have no field because no case may produce one.
struct CompareCase {
  const char* name;
  std::function<void(GrfWriter&)> archive;
  std::vector<Official> official;
  bool ok;
  std::vector<std::string> problems;
  std::vector<std::string> lines;
};

// The table is built at the first call, from inside a running test, and then reused. Names
// starting with "hex:" in an official list give raw bytes, as in the case where 0xB8 and 0xD8 must
// stay different: an ASCII case fold must not touch them although they differ by the same 0x20 as
// "A" and "a".
const std::vector<CompareCase>& compareCases() {
  static const std::vector<CompareCase> cases = {
      {"every entry matches",
       addStandard,
       kStandard,
       true,
       {},
       {"", "x.grf: packed differently from the official file, but all 2 files inside match - OK"}},
      {"three extra entries",
       [](GrfWriter& w) {
         // The three entries added after the standard pair are reported in a line of their own and
         // do not spoil the OK result.
         addStandard(w);
         w.AddFile("data\\c.txt", "c");
         w.AddFile("data\\d.txt", "d");
         w.AddFile("e.txt", "e");
       },
       kStandard,
       true,
       {},
       {"", "x.grf: packed differently from the official file, but all 2 files inside match - OK",
        "  (3 extra files inside that the official file does not have)"}},
      {"names differ in ASCII case and slashes",
       [](GrfWriter& w) { w.AddFile("DATA/Texture/A.BMP", "alpha"); },
       {{"data\\texture\\a.bmp", 5, Crc32("alpha")}},
       true,
       {},
       {"", "x.grf: packed differently from the official file, but all 1 files inside match - OK"}},
      {"Korean names match through the code page",
       [](GrfWriter& w) { w.AddFile("data\\\xB8\xF3\xBD\xBA\xC5\xCD\\A.spr", "orc"); },
       {{"data\\몬스터\\a.spr", 3, Crc32("orc")}},
       true,
       {},
       {"", "x.grf: packed differently from the official file, but all 1 files inside match - OK"}},
      {"bytes from 0x80 up are not case-folded",
       [](GrfWriter& w) { w.AddFile("\xB8\xF3.spr", "orc"); },
       {{"hex:d8f32e737072", 3, Crc32("orc")}},
       false,
       {"x.grf does not match the official file: 1 missing inside, 0 different size, 0 different content, 0 damaged"},
       {"", "x.grf (yours {yours}, official 2.0 KB, 1 files inside, 1 extra):", "  missing inside:",
        "    " + displayName("\xD8\xF3.spr")}},
      {"no recorded checksum: size alone decides, the data is not read",
       [](GrfWriter& w) { w.AddStored("data\\a.txt", badChecksum("alpha"), 5); },
       {{"data\\a.txt", 5, -1}},
       true,
       {},
       {"", "x.grf: packed differently from the official file, but all 1 files inside match - OK"}},
      {"encrypted entry of the right size is not read",
       [](GrfWriter& w) { w.AddFile("data\\a.txt", "other", 0x03); },
       {{"data\\a.txt", 5, Crc32("alpha")}},
       true,
       {},
       {"", "x.grf: packed differently from the official file, but all 1 files inside match - OK"}},
      {"different size is not read",
       [](GrfWriter& w) {
         // The real size recorded here is 5 and the manifest says 6, so size settles it. Were the
         // data read, the bad checksum would move the entry to the damaged list.
         w.AddStored("data\\a.txt", badChecksum("alpha"), 5);
         w.AddFile("data\\b.txt", "bravo!");
       },
       {{"data\\a.txt", 6, Crc32("alpha!")}, kStandard[1]},
       false,
       {"x.grf does not match the official file: 0 missing inside, 1 different size, 0 different content, 0 damaged"},
       {"", "x.grf (yours {yours}, official 2.0 KB, 2 files inside, 0 extra):", "  different size:",
        "    data\\a.txt (yours 5 bytes, official 6)"}},
      {"empty official list makes every entry extra",
       addStandard,
       {},
       true,
       {},
       {"", "x.grf: packed differently from the official file, but all 0 files inside match - OK",
        "  (2 extra files inside that the official file does not have)"}},
      {"a cut-off entry blocks the OK outcome",
       [](GrfWriter& w) {
         addStandard(w);
         // One mebibyte reaches far past the end of this small archive. Both entries still agree
         // with the manifest, so all four counts are 0, yet the result must be false because of
         // the problem the reader reported first.
         w.records[1].alignedSize = 1 << 20;
       },
       kStandard,
       false,
       {"x.grf: 1 file(s) inside point past the end of the GRF - the GRF is truncated/incomplete",
        "x.grf does not match the official file: 0 missing inside, 0 different size, 0 different content, 0 damaged"},
       {"", "x.grf (yours {yours}, official 2.0 KB, 2 files inside, 0 extra):"}},
      {"the later of two records with one key is compared",
       [](GrfWriter& w) {
         // "wrong" has five bytes, like "alpha", so a comparison with this record would show up as
         // different content and not as a size difference.
         w.AddFile("data\\a.txt", "wrong");
         w.AddFile("DATA/A.TXT", "alpha");
       },
       {kStandard[0]},
       true,
       {},
       {"", "x.grf: packed differently from the official file, but all 1 files inside match - OK"}},
      {"the earlier of two records with one key is ignored",
       [](GrfWriter& w) {
         // Both records count as files inside, giving 2, but they share one key that the manifest
         // knows, so there are 0 extra. The finding uses the manifest's spelling, not the
         // "DATA/A.TXT" of the record that was compared.
         w.AddFile("data\\a.txt", "alpha");
         w.AddFile("DATA/A.TXT", "wrong");
       },
       {kStandard[0]},
       false,
       {"x.grf does not match the official file: 0 missing inside, 0 different size, 1 different content, 0 damaged"},
       {"",
        "x.grf (yours {yours}, official 2.0 KB, 2 files inside, 0 extra):", "  different content:", "    data\\a.txt"}},
      {"every kind of difference, contents in data order",
       [](GrfWriter& w) {
         // The manifest lists c before d while the archive stores d first. The expected text has d
         // before c, which shows that content findings follow the position of the data.
         w.AddFile("data\\d.txt", "delta");
         w.AddFile("data\\c.txt", "charlie");
         w.AddStored("data\\e.txt", badChecksum("echo"), 4);
         // Six bytes against an official seven, so this is a size difference and the recorded
         // checksum of 1 plays no part.
         w.AddFile("data\\s.txt", "sierra");
         w.AddFile("data\\x.txt", "extra");
       },
       {{"data\\m.txt", 4, 1},
        {"data\\s.txt", 7, 1},
        {"data\\e.txt", 4, Crc32("echo")},
        {"data\\c.txt", 7, Crc32("CHARLIE")},
        {"data\\d.txt", 5, Crc32("DELTA")}},
       false,
       {"x.grf does not match the official file: 1 missing inside, 1 different size, 2 different content, 1 damaged"},
       {"", "x.grf (yours {yours}, official 2.0 KB, 5 files inside, 1 extra):", "  missing inside:", "    data\\m.txt",
        "  different size:", "    data\\s.txt (yours 6 bytes, official 7)", "  different content:", "    data\\d.txt",
        "    data\\c.txt", "  damaged:", "    data\\e.txt: data is damaged: incorrect data check"}},
      {"notes of a readable archive are not shown",
       [](GrfWriter& w) {
         addStandard(w);
         // The count in the header no longer fits the table. The structure check turns this into a
         // line of its own; the comparison must still end with just the OK lines.
         w.rawCount = 100;
       },
       kStandard,
       true,
       {},
       {"", "x.grf: packed differently from the official file, but all 2 files inside match - OK"}},
      {"foreign signature",
       [](GrfWriter& w) {
         addStandard(w);
         // The archive is otherwise intact, so the signature alone makes it unreadable. The
         // reader's note goes to the lines and the comparison adds one problem with both sizes.
         w.signature = "Not a GRF file";
       },
       kStandard,
       false,
       {"x.grf is different from the official file (yours {yours}, official 2.0 KB) and cannot be read"},
       {"x.grf: " + kNotGrfNote}},
      {"unreadable table: the reader's problems only",
       [](GrfWriter& w) {
         addStandard(w);
         // A zlib stream's first two bytes, read as one big-endian number, must divide by 31. "ga"
         // is 0x6761, or 26465, which leaves 22, hence "incorrect header check". Here the reader
         // already reports a problem, so the comparison adds neither a problem nor a line.
         w.packedTable = "garbage";
       },
       kStandard,
       false,
       {"x.grf: file table cannot be decompressed (corrupted, or encrypted by a protector): incorrect header check"},
       {}},
  };
  return cases;
}

// All cases write x.grf in the same directory, one after the other, so an archive is valid only
// until the next turn of the loop.
TEST(CompareGRF, Cases) {
  ScratchDir dir;
  for (const CompareCase& c : compareCases()) {
    SCOPED_TRACE(c.name);
    const OwnedFile lf = writeArchive(dir, c.archive);
    const MFile mf = manifestFile(c.official);
    const Outcome got = run(lf, comparedWith(mf));
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_EQ(got.problems, withSize(c.problems, lf.Size));
    EXPECT_EQ(got.lines, withSize(c.lines, lf.Size));
    EXPECT_TRUE(got.warnings.empty());
  }
}

TEST(CompareGRF, LongListsAreCut) {
  ScratchDir dir;
  GrfWriter w;
  w.AddFile("present.txt", "here");
  std::vector<Official> official;
  // None of the 61 names exists in the archive, so size and checksum are never compared. Two
  // digits keep the names easy to match with their position in the list.
  for (int i = 0; i < 61; ++i) official.push_back({Sprintf("gone%02d.txt", i), 1, -1});
  const MFile mf = manifestFile(official);
  const Outcome got = run(writeArchive(dir, "x.grf", w.Build()), comparedWith(mf));
  EXPECT_FALSE(got.ok);
  // The first three lines are the blank one, the summary and the heading. Names 00 to 59 then fill
  // positions 3 to 62, and gone60.txt is covered by the closing count. The check has to stop the
  // test on failure because fixed positions are read next.
  ASSERT_EQ(got.lines.size(), 3u + 60u + 1u);
  EXPECT_EQ(got.lines[2], "  missing inside:");
  EXPECT_EQ(got.lines[3], "    gone00.txt");
  EXPECT_EQ(got.lines[62], "    gone59.txt");
  EXPECT_EQ(got.lines.back(), "    ... and 1 more");
}

// Two of the four entries need no reading: one has no recorded checksum and one already differs in
// size. The expected total is the stored size of records 1 and 3 alone, so reading or counting
// another entry changes it.
TEST(CompareGRF, ReadsOnlyTheEntriesToVerify) {
  ScratchDir dir;
  GrfWriter w;
  w.AddFile("skip-no-crc.txt", "no checksum recorded");
  w.AddFile("b.txt", "bravo bravo");
  w.AddFile("skip-size.txt", "size differs");
  w.AddFile("a.txt", "alpha alpha alpha");
  const OwnedFile lf = writeArchive(dir, "x.grf", w.Build());
  // The order is deliberately not that of the archive: a.txt is listed first but stored last.
  // Sizes must equal the text lengths, 17, 20 and 11, except for skip-size.txt, which holds 12
  // bytes against an official 1.
  const MFile mf = manifestFile({{"a.txt", 17, Crc32("alpha alpha alpha")},
                                 {"skip-no-crc.txt", 20, -1},
                                 {"skip-size.txt", 1, 0},
                                 {"b.txt", 11, Crc32("bravo bravo")}});
  RecordingReporter rec;
  EXPECT_FALSE(run(lf, comparedWith(mf)).ok);  // skip-size.txt differs
  // The archive is read front to back: b.txt comes first.
  expectEntryPass(rec.calls, "x.grf", w.records[1].compSize, w.records[1].compSize + w.records[3].compSize);
}

TEST(CompareGRF, UnreadableArchiveShowsNoProgress) {
  ScratchDir dir;
  const MFile mf = manifestFile(kStandard);
  RecordingReporter rec;
  // The bytes begin with the GRF signature but stop after 26, inside the header. The check must
  // give up before it announces a step, which is what the empty call list shows.
  EXPECT_FALSE(run(writeArchive(dir, "x.grf", "Master of Magic, cut short"), comparedWith(mf)).ok);
  EXPECT_TRUE(rec.calls.empty());
}

// The archives written by other tools, against content lists as a manifest holds them.
TEST(CompareGRF, Fixtures) {
  std::vector<Official> small;
  for (const auto& e : testutil::SmallFixtureEntries()) small.push_back({e.name, e.size, e.crc});
  std::vector<Official> smallChanged = small;
  // Upper case and forward slashes must not matter, so this entry still has to match; otherwise
  // the changed list would yield one missing and one extra file.
  smallChanged[3].name = "DATA/Sprite/몬스터/HIGH_ORC.ACT";
  // Name and size still fit the archive's entry, and the checksum is the one thing that is off.
  // That gives exactly one content difference, printed with the spelling used here.
  smallChanged[7] = {"Data/Texture/CHDESK-SIDE3.BMP", 17460, 1};
  // Only "compressed" needs its true checksum. "raw" fails to unpack before a checksum could
  // matter, and the sums 2 to 5 lead to no finding, so those four entries pass on size alone.
  const std::vector<Official> withFiles = {
      {"raw", 74, 1},
      {"corrupted", 20, 2},
      {"compressed", 74, 0xE65BB40F},
      {"compressed-des-header", 74, 3},
      {"compressed-des-full", 74, 4},
      {"big-compressed-des-full", 658, 5},
  };
  // Sizes appear as literals here, such as 165.7 KB, because fixture files do not change from run
  // to run. Replacing a fixture means updating these texts.
  struct Case {
    const char* file;
    std::vector<Official> official;
    bool ok;
    std::vector<std::string> problems;
    std::vector<std::string> lines;
  };
  for (const Case& c : {
           Case{"200-small.grf",
                small,
                true,
                {},
                {"", "200-small.grf: packed differently from the official file, but all 8 files inside match - OK"}},
           Case{"200-small.grf",
                smallChanged,
                false,
                {"200-small.grf does not match the official file: 0 missing inside, 0 different size, 1 different "
                 "content, 0 damaged"},
                {"", "200-small.grf (yours 165.7 KB, official 2.0 KB, 8 files inside, 0 extra):",
                 "  different content:", "    Data/Texture/CHDESK-SIDE3.BMP"}},
           Case{"with-files.grf",
                withFiles,
                false,
                {"with-files.grf does not match the official file: 0 missing inside, 0 different size, 0 different "
                 "content, 1 damaged"},
                {"", "with-files.grf (yours 655 bytes, official 2.0 KB, 6 files inside, 0 extra):", "  damaged:",
                 "    raw: data is not valid zlib: incorrect header check"}},
           Case{"200-empty.grf",
                {},
                true,
                {},
                {"", "200-empty.grf: packed differently from the official file, but all 0 files inside match - OK"}},
           Case{"103-small.grf",
                small,
                false,
                {"103-small.grf is different from the official file (yours 166.0 KB, official 2.0 KB) and cannot be "
                 "read"},
                {"103-small.grf: " + kVersion103Note}},
           Case{"incorrect-version.grf",
                {},
                false,
                {"incorrect-version.grf is different from the official file (yours 46 bytes, official 2.0 KB) and "
                 "cannot be read"},
                {"incorrect-version.grf: " + kVersion103Note}},
           Case{"not-grf.grf",
                {},
                false,
                {"not-grf.grf is different from the official file (yours 57 bytes, official 2.0 KB) and cannot be "
                 "read"},
                {"not-grf.grf: " + kNotGrfNote}},
       }) {
    SCOPED_TRACE(c.file);
    const MFile mf = manifestFile(c.official);
    const Outcome got = run(fixtureFile(c.file), comparedWith(mf));
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_EQ(got.problems, c.problems);
    EXPECT_EQ(got.lines, c.lines);
  }
}

// Holds no verdict, as checkGRFStructure returns nothing. An archive with a fault is told apart by
// its problems and lines.
struct StructureCase {
  const char* name;
  std::function<void(GrfWriter&)> archive;
  bool deep;
  std::vector<std::string> problems;
  std::vector<std::string> lines;
};

// The deep check's closing sentence is about entries it could try. It is therefore expected for an
// archive with no entries, one with encrypted entries only, and one whose cut-off entry was left
// out.
const std::vector<StructureCase>& structureCases() {
  static const std::vector<StructureCase> cases = {
      {"sound archive",
       addStandard,
       true,
       {},
       {"x.grf: GRF 0x200, {yours}, 2 files inside", "  deep check: every file inside unpacks correctly"}},
      {"no entries",
       [](GrfWriter&) {},
       true,
       {},
       {"x.grf: GRF 0x200, 62 bytes, 0 files inside", "  deep check: every file inside unpacks correctly"}},
      {"every entry encrypted",
       [](GrfWriter& w) {
         // Both 0x03 and 0x05 must be taken as encrypted. The second entry shows that nothing is
         // unpacked: its bytes are not zlib data and its recorded size is wrong, yet no damage is
         // reported.
         w.AddFile("a.txt", "a", 0x03);
         w.AddStored("b.txt", "not zlib", 3, 0x05);
       },
       true,
       {},
       {"x.grf: GRF 0x200, {yours}, 2 files inside", "  deep check: every file inside unpacks correctly"}},
      {"one entry that is not zlib",
       [](GrfWriter& w) {
         addStandard(w);
         // The bytes "st" read as a zlib header are 0x7374, or 29556, which leaves 13 when divided
         // by 31, so unpacking fails at once. The recorded size of 15 is the true length and is
         // not the fault being tested.
         w.AddStored("raw", "stored as it is", 15);
       },
       true,
       {"x.grf: 1 file(s) inside are damaged"},
       {"x.grf: GRF 0x200, {yours}, 3 files inside",
        "  damaged files inside x.grf:", "    raw: data is not valid zlib: incorrect header check"}},
      {"damaged entries in table order with readable names",
       [](GrfWriter& w) {
         // Comes first in the archive but last by name, so its place at the head of the damaged
         // list rules out sorting by name.
         w.AddStored("z.txt", badChecksum("zulu"), 4);
         w.AddFile("ok.txt", "fine");
         // The data unpacks without error to the seven bytes of "monster", so the false size of 3
         // is the only thing to find. The two raw bytes are one Korean character in the archive's
         // code page and must be shown as such.
         w.AddFile("data\\\xB8\xF3.txt", "monster").realSize = 3;
       },
       true,
       {"x.grf: 2 file(s) inside are damaged"},
       {"x.grf: GRF 0x200, {yours}, 3 files inside", "  damaged files inside x.grf:",
        "    z.txt: data is damaged: incorrect data check", "    data\\몬.txt: unpacked to 7 bytes, expected 3"}},
      {"without the deep pass: notes, summary and cut-off files",
       [](GrfWriter& w) {
         // This entry would be reported as damaged by the deep check. Its absence from the
         // expected lines shows that nothing is unpacked here.
         w.AddStored("raw", "stored as it is", 15);
         w.AddFile("data\\cut.txt", "cut").alignedSize = 1 << 20;
         // A raw count of 100 is reported as 93 declared entries, seven fewer, against the 2 in
         // the table. The note comes before the summary line.
         w.rawCount = 100;
       },
       false,
       {"x.grf: 1 file(s) inside point past the end of the GRF - the GRF is truncated/incomplete"},
       {"x.grf: header declares 93 entries but the table holds 2", "x.grf: GRF 0x200, {yours}, 2 files inside",
        "  files cut off at the end of x.grf:", "    data\\cut.txt"}},
      {"cut-off entries are not unpacked",
       [](GrfWriter& w) {
         addStandard(w);
         // Here the stored size itself is too large, not the aligned size as in the case above;
         // either one marks the entry as cut off. It still counts among the 3 files inside.
         w.AddFile("data\\cut.txt", "cut").compSize = 1 << 20;
       },
       true,
       {"x.grf: 1 file(s) inside point past the end of the GRF - the GRF is truncated/incomplete"},
       {"x.grf: GRF 0x200, {yours}, 3 files inside", "  files cut off at the end of x.grf:", "    data\\cut.txt",
        "  deep check: every file inside unpacks correctly"}},
      {"table broken after some entries",
       [](GrfWriter& w) {
         addStandard(w);
         // Two whole entries precede the broken bytes. They stay usable: the damage is a problem,
         // but the summary and the deep check still cover both.
         w.tableTail = "broken";
       },
       true,
       {"x.grf: file table is damaged after 2 entries"},
       {"x.grf: GRF 0x200, {yours}, 2 files inside", "  deep check: every file inside unpacks correctly"}},
      {"version 0x300",
       [](GrfWriter& w) {
         addStandard(w);
         // A newer version is a note and not a problem. No summary or deep check line follows,
         // since the table is not examined.
         w.version = 0x300;
       },
       true,
       {},
       {"x.grf: GRF version 0x300 (newer large-GRF format); clients from before ~2021 cannot read this format"}},
      {"foreign signature", [](GrfWriter& w) { w.signature = "PK"; }, true, {}, {"x.grf: " + kNotGrfNote}},
      {"file too short",
       [](GrfWriter& w) { w.cutTo = 10; },
       true,
       {"x.grf: file is only 10 bytes - too small to be a GRF (empty or incomplete download)"},
       {}},
  };
  return cases;
}

TEST(CheckGRFStructure, Cases) {
  ScratchDir dir;
  for (const StructureCase& c : structureCases()) {
    SCOPED_TRACE(c.name);
    const OwnedFile lf = writeArchive(dir, c.archive);
    const Outcome got = run(lf, structure(c.deep));
    EXPECT_EQ(got.problems, withSize(c.problems, lf.Size));
    EXPECT_EQ(got.lines, withSize(c.lines, lf.Size));
    EXPECT_TRUE(got.warnings.empty());
  }
}

TEST(CheckGRFStructure, ProgressCountsEveryStoredByte) {
  ScratchDir dir;
  GrfWriter w;
  w.AddFile("a.txt", "alpha alpha");
  w.AddFile("locked.txt", "encrypted entries count too", 0x03);
  const OwnedFile lf = writeArchive(dir, "Data/x.grf", w.Build());
  {
    // The inner block ends this reporter before the next one starts, so the calls of the two runs
    // stay apart.
    RecordingReporter rec;
    run(lf, structure(false));
    EXPECT_TRUE(rec.calls.empty());
  }
  RecordingReporter rec;
  run(lf, structure(true));
  // Unlike in the comparison, the encrypted entry's stored size is part of the total although it
  // is not unpacked.
  expectEntryPass(rec.calls, "Data/x.grf", w.records[0].compSize, w.records[0].compSize + w.records[1].compSize);
}

TEST(CheckGRFStructure, Fixtures) {
  struct Case {
    const char* file;
    std::vector<std::string> problems;
    std::vector<std::string> lines;
  };
  for (const Case& c : {
           Case{"with-files.grf",
                {"with-files.grf: 1 file(s) inside are damaged"},
                {"with-files.grf: GRF 0x200, 655 bytes, 6 files inside",
                 "  damaged files inside with-files.grf:", "    raw: data is not valid zlib: incorrect header check"}},
           Case{"200-small.grf",
                {},
                {"200-small.grf: GRF 0x200, 165.7 KB, 8 files inside",
                 "  deep check: every file inside unpacks correctly"}},
           Case{"200-empty.grf",
                {},
                {"200-empty.grf: GRF 0x200, 62 bytes, 0 files inside",
                 "  deep check: every file inside unpacks correctly"}},
           Case{"103-small.grf", {}, {"103-small.grf: " + kVersion103Note}},
           Case{"incorrect-version.grf", {}, {"incorrect-version.grf: " + kVersion103Note}},
           Case{"not-grf.grf", {}, {"not-grf.grf: " + kNotGrfNote}},
       }) {
    SCOPED_TRACE(c.file);
    const Outcome got = run(fixtureFile(c.file), structure(true));
    EXPECT_EQ(got.problems, c.problems);
    EXPECT_EQ(got.lines, c.lines);
  }
}

// Both checks word a failure to open the archive the same way, and add nothing else.
TEST(GRFChecks, OpenFailureIsOneProblem) {
  ScratchDir dir;
  // The path is only composed, and no file is written there, so opening it must fail.
  const OwnedFile lf{"Data/x.grf", dir.Full("x.grf"), 0};
  // The wording of this error comes from the system, so it is fetched by making the same failing
  // call instead of being written out.
  const std::string why = OpenGRF(lf.Abs).err.message();
  ASSERT_FALSE(why.empty());
  const MFile mf = manifestFile(kStandard);
  for (const auto& [name, check] : {std::pair<const char*, Check>{"compareGRF", comparedWith(mf)},
                                    std::pair<const char*, Check>{"checkGRFStructure", structure(true)}}) {
    SCOPED_TRACE(name);
    RecordingReporter rec;
    const Outcome got = run(lf, check);
    // Tells something about compareGRF only; for the structure check the adapter returns false in
    // any case.
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.problems, std::vector<std::string>{"Cannot open Data/x.grf: " + why});
    EXPECT_TRUE(got.lines.empty());
    EXPECT_TRUE(rec.calls.empty());
  }
}

// With several workers the display still shows one progress per archive, under the same
// step and label, with the same total, and its count only grows.
TEST(ParallelProgress, DeepCheckShowsOneForwardProgress) {
  ScratchDir dir;
  GrfWriter w;
  // Lengths run from 0 to 899 and then start over, so the entries differ in size, and five of
  // them, such as 0 and 900, are empty. Several thousand entries give the workers plenty to finish
  // out of order.
  for (int i = 0; i < 4000; ++i) w.AddFile(Sprintf("data/%d.txt", i), std::string(static_cast<size_t>(i % 900), 'q'));
  const OwnedFile lf = writeArchive(dir, "x.grf", w.Build());
  // Progress counts stored bytes, so the expected total adds up compressed sizes and not the
  // lengths of the texts.
  int64_t stored = 0;
  for (const auto& r : w.records) stored += r.compSize;
  for (const char* workers : {"1", "3"}) {
    SCOPED_TRACE(Sprintf("%s workers", workers));
    // Applies to one turn of the loop and has to be set before run starts the check.
    const testutil::ScopedEnv count("VELMAR_THREADS", workers);
    RecordingReporter rec;
    const Outcome out = run(lf, structure(true));
    EXPECT_EQ(out.lines.back(), "  deep check: every file inside unpacks correctly");
    ASSERT_GE(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls.front(), "step files|Checking the files inside x.grf");
    EXPECT_EQ(rec.calls.back(), "done");
    int64_t last = 0;
    // Leaves out the first and last calls, the step and the end, which were checked above.
    // Everything between must be a progress report for this archive.
    for (size_t i = 1; i + 1 < rec.calls.size(); ++i) {
      // A report looks like "progress Checking inside x.grf|done|total", so it splits into exactly
      // three parts.
      const std::vector<std::string> parts = Split(rec.calls[i], '|');
      ASSERT_EQ(parts.size(), 3u) << rec.calls[i];
      EXPECT_EQ(parts[0], "progress Checking inside x.grf");
      EXPECT_EQ(parts[2], std::to_string(stored));
      const int64_t done = std::stoll(parts[1]);
      // Equal counts in a row are allowed, since an empty or tiny entry may add little; going
      // backwards is not.
      EXPECT_GE(done, last);
      last = done;
    }
  }
}

}  // namespace
}  // namespace velmar
