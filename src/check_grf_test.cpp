#include "check_grf.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "grf_writer.h"
#include "test_util.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar {
namespace {

using testing::GrfWriter;
using testing::RecordingReporter;
using testing::ScratchDir;
using testing::ZlibCompress;

const std::string kFixtures = std::string(VELMAR_FIXTURES_DIR) + "/grf/";
constexpr int64_t kOfficialSize = 2048;  // shown as "2.0 KB"
const std::string kNotGrfNote =
    "header is not a standard GRF header (the file may be encrypted/protected, or damaged); only its checksum can be "
    "verified";

int64_t crcOf(std::string_view data) {
  return crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
}

std::string badChecksum(std::string_view content) {
  std::string packed = ZlibCompress(content);
  packed.back() ^= 0x5A;
  return packed;
}

localFile writeArchive(const ScratchDir& dir, const std::string& rel, const std::string& bytes) {
  return localFile{rel, dir.Write(rel, bytes), static_cast<int64_t>(bytes.size())};
}

// "{yours}" in an expected text stands for the size of the archive under test.
std::vector<std::string> withSize(const std::vector<std::string>& texts, int64_t size) {
  std::vector<std::string> out;
  for (const std::string& t : texts) out.push_back(ReplaceAll(t, "{yours}", sizeStr(size)));
  return out;
}

struct Official {
  std::string name;
  uint32_t size;
  int64_t crc;
};

MFile manifestFile(const std::vector<Official>& entries) {
  MFile mf;
  mf.Path = "x.grf";
  mf.Size = kOfficialSize;
  mf.GRF = std::make_unique<MGRF>();
  mf.GRF->Version = 0x200;
  for (const Official& e : entries) mf.GRF->Add(e.name, e.size, e.crc);
  return mf;
}

void addStandard(GrfWriter& w) {
  w.AddFile("data\\a.txt", "alpha");
  w.AddFile("data\\b.txt", "bravo!");
}

const std::vector<Official> kStandard = {{"data\\a.txt", 5, crcOf("alpha")}, {"data\\b.txt", 6, crcOf("bravo!")}};

struct CompareCase {
  const char* name;
  std::function<void(GrfWriter&)> archive;
  std::vector<Official> official;
  bool ok;
  std::vector<std::string> problems;
  std::vector<std::string> lines;
};

const std::vector<CompareCase>& compareCases() {
  static const std::vector<CompareCase> cases = {
      {"every entry matches", addStandard, kStandard, true, {},
       {"", "x.grf: packed differently from the official file, but all 2 files inside match - OK"}},
      {"three extra entries",
       [](GrfWriter& w) {
         addStandard(w);
         w.AddFile("data\\c.txt", "c");
         w.AddFile("data\\d.txt", "d");
         w.AddFile("e.txt", "e");
       },
       kStandard, true, {},
       {"", "x.grf: packed differently from the official file, but all 2 files inside match - OK",
        "  (3 extra files inside that the official file does not have)"}},
      {"names differ in ASCII case and slashes",
       [](GrfWriter& w) { w.AddFile("DATA/Texture/A.BMP", "alpha"); },
       {{"data\\texture\\a.bmp", 5, crcOf("alpha")}}, true, {},
       {"", "x.grf: packed differently from the official file, but all 1 files inside match - OK"}},
      {"Korean names match through the code page",
       [](GrfWriter& w) { w.AddFile("data\\\xB8\xF3\xBD\xBA\xC5\xCD\\A.spr", "orc"); },
       {{"data\\몬스터\\a.spr", 3, crcOf("orc")}}, true, {},
       {"", "x.grf: packed differently from the official file, but all 1 files inside match - OK"}},
      {"bytes from 0x80 up are not case-folded",
       [](GrfWriter& w) { w.AddFile("\xB8\xF3.spr", "orc"); },
       {{"hex:d8f32e737072", 3, crcOf("orc")}}, false,
       {"x.grf does not match the official file: 1 missing inside, 0 different size, 0 different content, 0 damaged"},
       {"", "x.grf (yours {yours}, official 2.0 KB, 1 files inside, 1 extra):", "  missing inside:",
        "    " + displayName("\xD8\xF3.spr")}},
      {"no recorded checksum: size alone decides, the data is not read",
       [](GrfWriter& w) { w.AddStored("data\\a.txt", badChecksum("alpha"), 5); },
       {{"data\\a.txt", 5, -1}}, true, {},
       {"", "x.grf: packed differently from the official file, but all 1 files inside match - OK"}},
      {"encrypted entry of the right size is not read",
       [](GrfWriter& w) { w.AddFile("data\\a.txt", "other", 0x03); },
       {{"data\\a.txt", 5, crcOf("alpha")}}, true, {},
       {"", "x.grf: packed differently from the official file, but all 1 files inside match - OK"}},
      {"different size is not read",
       [](GrfWriter& w) {
         w.AddStored("data\\a.txt", badChecksum("alpha"), 5);
         w.AddFile("data\\b.txt", "bravo!");
       },
       {{"data\\a.txt", 6, crcOf("alpha!")}, kStandard[1]}, false,
       {"x.grf does not match the official file: 0 missing inside, 1 different size, 0 different content, 0 damaged"},
       {"", "x.grf (yours {yours}, official 2.0 KB, 2 files inside, 0 extra):", "  different size:",
        "    data\\a.txt (yours 5 bytes, official 6)"}},
      {"empty official list makes every entry extra", addStandard, {}, true, {},
       {"", "x.grf: packed differently from the official file, but all 0 files inside match - OK",
        "  (2 extra files inside that the official file does not have)"}},
      {"a cut-off entry blocks the OK outcome",
       [](GrfWriter& w) {
         addStandard(w);
         w.records[1].alignedSize = 1 << 20;
       },
       kStandard, false,
       {"x.grf: 1 file(s) inside point past the end of the GRF - the GRF is truncated/incomplete",
        "x.grf does not match the official file: 0 missing inside, 0 different size, 0 different content, 0 damaged"},
       {"", "x.grf (yours {yours}, official 2.0 KB, 2 files inside, 0 extra):"}},
      {"the later of two records with one key is compared",
       [](GrfWriter& w) {
         w.AddFile("data\\a.txt", "wrong");
         w.AddFile("DATA/A.TXT", "alpha");
       },
       {kStandard[0]}, true, {},
       {"", "x.grf: packed differently from the official file, but all 1 files inside match - OK"}},
      {"the earlier of two records with one key is ignored",
       [](GrfWriter& w) {
         w.AddFile("data\\a.txt", "alpha");
         w.AddFile("DATA/A.TXT", "wrong");
       },
       {kStandard[0]}, false,
       {"x.grf does not match the official file: 0 missing inside, 0 different size, 1 different content, 0 damaged"},
       {"", "x.grf (yours {yours}, official 2.0 KB, 2 files inside, 0 extra):", "  different content:",
        "    data\\a.txt"}},
      {"every kind of difference, contents in data order",
       [](GrfWriter& w) {
         w.AddFile("data\\d.txt", "delta");
         w.AddFile("data\\c.txt", "charlie");
         w.AddStored("data\\e.txt", badChecksum("echo"), 4);
         w.AddFile("data\\s.txt", "sierra");
         w.AddFile("data\\x.txt", "extra");
       },
       {{"data\\m.txt", 4, 1},
        {"data\\s.txt", 7, 1},
        {"data\\e.txt", 4, crcOf("echo")},
        {"data\\c.txt", 7, crcOf("CHARLIE")},
        {"data\\d.txt", 5, crcOf("DELTA")}},
       false,
       {"x.grf does not match the official file: 1 missing inside, 1 different size, 2 different content, 1 damaged"},
       {"", "x.grf (yours {yours}, official 2.0 KB, 5 files inside, 1 extra):", "  missing inside:",
        "    data\\m.txt", "  different size:", "    data\\s.txt (yours 6 bytes, official 7)", "  different content:",
        "    data\\d.txt", "    data\\c.txt", "  damaged:", "    data\\e.txt: data is damaged: incorrect data check"}},
      {"notes of a readable archive are not shown",
       [](GrfWriter& w) {
         addStandard(w);
         w.rawCount = 100;
       },
       kStandard, true, {},
       {"", "x.grf: packed differently from the official file, but all 2 files inside match - OK"}},
      {"foreign signature",
       [](GrfWriter& w) {
         addStandard(w);
         w.signature = "Not a GRF file";
       },
       kStandard, false,
       {"x.grf is different from the official file (yours {yours}, official 2.0 KB) and cannot be read"},
       {"x.grf: " + kNotGrfNote}},
      {"unreadable table: the reader's problems only",
       [](GrfWriter& w) {
         addStandard(w);
         w.packedTable = "garbage";
       },
       kStandard, false,
       {"x.grf: file table cannot be decompressed (corrupted, or encrypted by a protector): incorrect header check"},
       {}},
  };
  return cases;
}

TEST(CompareGRF, Cases) {
  ScratchDir dir;
  for (const CompareCase& c : compareCases()) {
    SCOPED_TRACE(c.name);
    GrfWriter w;
    c.archive(w);
    const localFile lf = writeArchive(dir, "x.grf", w.Build());
    const MFile mf = manifestFile(c.official);
    Report r;
    Section& sec = r.Section("CLIENT FILES");
    EXPECT_EQ(compareGRF(r, sec, lf, mf), c.ok);
    EXPECT_EQ(r.Problems, withSize(c.problems, lf.Size));
    EXPECT_EQ(sec.Lines, withSize(c.lines, lf.Size));
    EXPECT_TRUE(r.Warnings.empty());
  }
}

TEST(CompareGRF, LongListsAreCut) {
  ScratchDir dir;
  GrfWriter w;
  w.AddFile("present.txt", "here");
  std::vector<Official> official;
  for (int i = 0; i < 61; ++i) official.push_back({Sprintf("gone%02d.txt", i), 1, -1});
  const localFile lf = writeArchive(dir, "x.grf", w.Build());
  Report r;
  Section& sec = r.Section("CLIENT FILES");
  EXPECT_FALSE(compareGRF(r, sec, lf, manifestFile(official)));
  ASSERT_EQ(sec.Lines.size(), 3u + 60u + 1u);
  EXPECT_EQ(sec.Lines[3], "    gone00.txt");
  EXPECT_EQ(sec.Lines.back(), "    ... and 1 more");
}

TEST(CompareGRF, OpenFailure) {
  ScratchDir dir;
  const localFile lf{"Data/x.grf", dir.Full("x.grf"), 0};
  auto err = OpenGRF(lf.Abs).err;
  Report r;
  Section& sec = r.Section("CLIENT FILES");
  EXPECT_FALSE(compareGRF(r, sec, lf, manifestFile(kStandard)));
  EXPECT_EQ(r.Problems, std::vector<std::string>{"Cannot open Data/x.grf: " + err.message()});
  EXPECT_TRUE(sec.Lines.empty());
}

TEST(CompareGRF, ReadsOnlyTheEntriesToVerify) {
  ScratchDir dir;
  GrfWriter w;
  w.AddFile("skip-no-crc.txt", "no checksum recorded");
  w.AddFile("b.txt", "bravo bravo");
  w.AddFile("skip-size.txt", "size differs");
  w.AddFile("a.txt", "alpha alpha alpha");
  const localFile lf = writeArchive(dir, "x.grf", w.Build());
  const MFile mf = manifestFile({{"a.txt", 17, crcOf("alpha alpha alpha")},
                                 {"skip-no-crc.txt", 20, -1},
                                 {"skip-size.txt", 1, 0},
                                 {"b.txt", 11, crcOf("bravo bravo")}});
  RecordingReporter rec;
  Report r;
  EXPECT_FALSE(compareGRF(r, r.Section("CLIENT FILES"), lf, mf));  // skip-size.txt differs
  const int64_t total = w.records[1].compSize + w.records[3].compSize;
  ASSERT_GE(rec.calls.size(), 3u);
  EXPECT_EQ(rec.calls[0], "step files|Checking the files inside x.grf");
  // The archive is read front to back: b.txt comes first.
  EXPECT_EQ(rec.calls[1], Sprintf("progress Checking inside x.grf|%d|%d", w.records[1].compSize, total));
  EXPECT_EQ(rec.calls.back(), "done");
}

TEST(CompareGRF, UnreadableArchiveShowsNoProgress) {
  ScratchDir dir;
  const localFile lf = writeArchive(dir, "x.grf", "Master of Magic, cut short");
  RecordingReporter rec;
  Report r;
  EXPECT_FALSE(compareGRF(r, r.Section("CLIENT FILES"), lf, manifestFile(kStandard)));
  EXPECT_TRUE(rec.calls.empty());
}

struct StructureCase {
  const char* name;
  std::function<void(GrfWriter&)> archive;
  bool deep;
  std::vector<std::string> problems;
  std::vector<std::string> lines;
};

const std::vector<StructureCase>& structureCases() {
  static const std::vector<StructureCase> cases = {
      {"sound archive", addStandard, true, {},
       {"x.grf: GRF 0x200, {yours}, 2 files inside", "  deep check: every file inside unpacks correctly"}},
      {"no entries", [](GrfWriter&) {}, true, {},
       {"x.grf: GRF 0x200, 62 bytes, 0 files inside", "  deep check: every file inside unpacks correctly"}},
      {"every entry encrypted",
       [](GrfWriter& w) {
         w.AddFile("a.txt", "a", 0x03);
         w.AddStored("b.txt", "not zlib", 3, 0x05);
       },
       true, {}, {"x.grf: GRF 0x200, {yours}, 2 files inside", "  deep check: every file inside unpacks correctly"}},
      {"one entry that is not zlib",
       [](GrfWriter& w) {
         addStandard(w);
         w.AddStored("raw", "stored as it is", 15);
       },
       true, {"x.grf: 1 file(s) inside are damaged"},
       {"x.grf: GRF 0x200, {yours}, 3 files inside", "  damaged files inside x.grf:",
        "    raw: data is not valid zlib: incorrect header check"}},
      {"damaged entries in table order with readable names",
       [](GrfWriter& w) {
         w.AddStored("z.txt", badChecksum("zulu"), 4);
         w.AddFile("ok.txt", "fine");
         w.AddFile("data\\\xB8\xF3.txt", "monster").realSize = 3;
       },
       true, {"x.grf: 2 file(s) inside are damaged"},
       {"x.grf: GRF 0x200, {yours}, 3 files inside", "  damaged files inside x.grf:",
        "    z.txt: data is damaged: incorrect data check", "    data\\몬.txt: unpacked to 7 bytes, expected 3"}},
      {"without the deep pass: notes, summary and cut-off files",
       [](GrfWriter& w) {
         w.AddStored("raw", "stored as it is", 15);
         w.AddFile("data\\cut.txt", "cut").alignedSize = 1 << 20;
         w.rawCount = 100;
       },
       false, {"x.grf: 1 file(s) inside point past the end of the GRF - the GRF is truncated/incomplete"},
       {"x.grf: header declares 93 entries but the table holds 2", "x.grf: GRF 0x200, {yours}, 2 files inside",
        "  files cut off at the end of x.grf:", "    data\\cut.txt"}},
      {"cut-off entries are not unpacked",
       [](GrfWriter& w) {
         addStandard(w);
         w.AddFile("data\\cut.txt", "cut").compSize = 1 << 20;
       },
       true, {"x.grf: 1 file(s) inside point past the end of the GRF - the GRF is truncated/incomplete"},
       {"x.grf: GRF 0x200, {yours}, 3 files inside", "  files cut off at the end of x.grf:", "    data\\cut.txt",
        "  deep check: every file inside unpacks correctly"}},
      {"table broken after some entries",
       [](GrfWriter& w) {
         addStandard(w);
         w.tableTail = "broken";
       },
       true, {"x.grf: file table is damaged after 2 entries"},
       {"x.grf: GRF 0x200, {yours}, 2 files inside", "  deep check: every file inside unpacks correctly"}},
      {"version 0x300",
       [](GrfWriter& w) {
         addStandard(w);
         w.version = 0x300;
       },
       true, {},
       {"x.grf: GRF version 0x300 (newer large-GRF format); clients from before ~2021 cannot read this format"}},
      {"foreign signature",
       [](GrfWriter& w) { w.signature = "PK"; }, true, {}, {"x.grf: " + kNotGrfNote}},
      {"file too short", [](GrfWriter& w) { w.cutTo = 10; }, true,
       {"x.grf: file is only 10 bytes - too small to be a GRF (empty or incomplete download)"}, {}},
  };
  return cases;
}

TEST(CheckGRFStructure, Cases) {
  ScratchDir dir;
  for (const StructureCase& c : structureCases()) {
    SCOPED_TRACE(c.name);
    GrfWriter w;
    c.archive(w);
    const localFile lf = writeArchive(dir, "x.grf", w.Build());
    Report r;
    Section& sec = r.Section("CLIENT FILES");
    checkGRFStructure(r, sec, lf, c.deep);
    EXPECT_EQ(r.Problems, withSize(c.problems, lf.Size));
    EXPECT_EQ(sec.Lines, withSize(c.lines, lf.Size));
  }
}

TEST(CheckGRFStructure, OpenFailure) {
  ScratchDir dir;
  const localFile lf{"x.grf", dir.Full("x.grf"), 0};
  auto err = OpenGRF(lf.Abs).err;
  Report r;
  Section& sec = r.Section("CLIENT FILES");
  checkGRFStructure(r, sec, lf, true);
  EXPECT_EQ(r.Problems, std::vector<std::string>{"Cannot open x.grf: " + err.message()});
  EXPECT_TRUE(sec.Lines.empty());
}

TEST(CheckGRFStructure, ProgressCountsEveryStoredByte) {
  ScratchDir dir;
  GrfWriter w;
  w.AddFile("a.txt", "alpha alpha");
  w.AddFile("locked.txt", "encrypted entries count too", 0x03);
  const localFile lf = writeArchive(dir, "Data/x.grf", w.Build());
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep);
    RecordingReporter rec;
    Report r;
    checkGRFStructure(r, r.Section("CLIENT FILES"), lf, deep);
    if (!deep) {
      EXPECT_TRUE(rec.calls.empty());
      continue;
    }
    const int64_t total = w.records[0].compSize + w.records[1].compSize;
    ASSERT_GE(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[0], "step files|Checking the files inside Data/x.grf");
    EXPECT_EQ(rec.calls[1], Sprintf("progress Checking inside Data/x.grf|%d|%d", w.records[0].compSize, total));
    EXPECT_EQ(rec.calls.back(), "done");
  }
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
                {"with-files.grf: GRF 0x200, 655 bytes, 6 files inside", "  damaged files inside with-files.grf:",
                 "    raw: data is not valid zlib: incorrect header check"}},
           Case{"200-small.grf",
                {},
                {"200-small.grf: GRF 0x200, 165.7 KB, 8 files inside",
                 "  deep check: every file inside unpacks correctly"}},
           Case{"200-empty.grf",
                {},
                {"200-empty.grf: GRF 0x200, 62 bytes, 0 files inside",
                 "  deep check: every file inside unpacks correctly"}},
           Case{"103-small.grf", {}, {"103-small.grf: unusual GRF version 0x103; 2019 clients expect 0x200"}},
           Case{"not-grf.grf", {}, {"not-grf.grf: " + kNotGrfNote}},
       }) {
    SCOPED_TRACE(c.file);
    const std::string path = kFixtures + c.file;
    const localFile lf{c.file, path, platform::Stat(path).value.size};
    Report r;
    Section& sec = r.Section("CLIENT FILES");
    checkGRFStructure(r, sec, lf, true);
    EXPECT_EQ(r.Problems, c.problems);
    EXPECT_EQ(sec.Lines, c.lines);
  }
}

}  // namespace
}  // namespace velmar
