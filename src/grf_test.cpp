/*
 * Builds GRF archives in memory with a writer whose header and table fields can be overridden one
 * at a time, opens them through the reader and compares the resulting model with what each defect
 * should yield. A table of cases drives the check of findings; separate tests cover single fields,
 * entries reaching past the end, closing and the fixture archives. Bad contents are expected to
 * give a model with messages, while a missing file gives an error. Two rules explain most numbers:
 * positions count from the end of the 46-byte header, and the stored entry count is 7 plus the
 * writer's adjustment above the declared one.
 */
#include "grf.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "grf_writer.h"
#include "test_util.h"
#include "util/text.h"

namespace velmar {
namespace {

using testutil::GrfFixture;
using testutil::GrfWriter;
using testutil::ScratchDir;
using testutil::WriteAndOpen;
using testutil::ZlibCompress;

// An archive with an empty table is 62 bytes: header, table sizes, 8-byte zlib stream.
constexpr int64_t kEmptyArchiveSize = 62;

// Returns a fresh writer by value, so a case can spoil its own copy freely. Record 0 is a.txt and
// record 1 is b.txt; cases index `records` by that order.
GrfWriter withTwoFiles() {
  GrfWriter w;
  w.AddFile("data\\a.txt", "alpha alpha alpha");
  w.AddFile("data\\b.txt", "beta");
  return w;
}

// Cases are filled in by position, so a member that stays empty still needs its {} when a later
// one is given. Leaving out the tail means an archive that is not readable, with no table records
// and no entries.
struct ReaderCase {
  const char* name;
  // A function and not the bytes themselves, so an archive is built when its case runs, not when
  // the table of cases is.
  std::function<std::string()> bytes;
  // Compared whole and in order, so an extra message fails a case just as a missing one does.
  std::vector<std::string> problems = {};
  std::vector<std::string> notes = {};
  bool readable = false;
  // Records in the table, folders included; `entries` counts files only.
  int64_t tableCount = 0;
  size_t entries = 0;
};

const std::vector<ReaderCase>& readerCases() {
  static const std::vector<ReaderCase> cases = {
      {"empty file",
       [] { return std::string(); },
       {"file is only 0 bytes - too small to be a GRF (empty or incomplete download)"}},
      {"45 bytes",
       [] { return GrfWriter().Build().substr(0, 45); },
       {"file is only 45 bytes - too small to be a GRF (empty or incomplete download)"}},
      {"foreign signature",
       [] {
         GrfWriter w = withTwoFiles();
         // Differs from the accepted signature only in the small m, so the comparison has to be
         // case-sensitive.
         w.signature = "Master of magic";
         return w.Build();
       },
       {},
       {"header is not a standard GRF header (the file may be encrypted/protected, or damaged); only its checksum "
        "can be verified"}},
      {"text file",
       [] { return std::string("This is a text file that is long enough to hold a header."); },
       {},
       {"header is not a standard GRF header (the file may be encrypted/protected, or damaged); only its checksum "
        "can be verified"}},
      {"any byte after the signature",
       [] {
         GrfWriter w = withTwoFiles();
         // Only the first 15 characters are the signature; the XYZ behind them must not matter.
         w.signature = "Master of MagicXYZ";
         return w.Build();
       },
       {},
       {},
       true,
       2,
       2},
      {"version 0x300",
       [] {
         GrfWriter w = withTwoFiles();
         // The table itself is intact, yet nothing is read from it: an unsupported version leaves
         // both counts at zero.
         w.version = 0x300;
         return w.Build();
       },
       {},
       {"GRF version 0x300 (newer large-GRF format); clients from before ~2021 cannot read this format"}},
      {"version 0x103",
       [] {
         GrfWriter w = withTwoFiles();
         w.version = 0x103;
         return w.Build();
       },
       {},
       {"unusual GRF version 0x103; 2019 clients expect 0x200"}},
      {"version 0x2AB0 in upper-case hex",
       [] {
         GrfWriter w;
         // The letters in this number show that the message prints upper-case digits, which 0x103
         // and 0x300 cannot show.
         w.version = 0x2AB0;
         return w.Build();
       },
       {},
       {"unusual GRF version 0x2AB0; 2019 clients expect 0x200"}},
      {"table header 4 bytes before the end",
       [] {
         GrfWriter w;
         // 62 - 46 - 4 = 12, and the reader adds the header's 46 again to get byte 58. Only 4
         // bytes are left there, but the two table sizes take 8.
         w.tablePos = kEmptyArchiveSize - 46 - 4;
         return w.Build();
       },
       {"file table should start at byte 58 but the file is only 62 bytes - the GRF is truncated (incomplete "
        "download, extract or patch)"}},
      {"table position at the 32-bit limit does not wrap",
       [] {
         GrfWriter w;
         // 4294967295 + 46 = 4294967341 does not fit in 32 bits. A 32-bit sum would wrap to 45, a
         // position inside the file, and the truncation would go unnoticed.
         w.tablePos = 0xFFFFFFFF;
         return w.Build();
       },
       {"file table should start at byte 4294967341 but the file is only 62 bytes - the GRF is truncated "
        "(incomplete download, extract or patch)"}},
      {"table one byte past the end",
       [] {
         GrfWriter w;
         // The packed table starts at 46 + 8 = 54 and is really 8 bytes long. A length of 9 ends
         // at 63, one byte past the file.
         w.packedTableSize = 9;
         return w.Build();
       },
       {"file table runs past the end of the file (needs 63 bytes, file has 62) - the GRF is truncated"}},
      {"oversized table length in a short file is a truncation",
       [] {
         GrfWriter w;
         // 54 + 4294967295 = 4294967349, again beyond 32 bits. The expected message is the one for
         // truncation, not the one for impossible sizes.
         w.packedTableSize = 0xFFFFFFFF;
         return w.Build();
       },
       {"file table runs past the end of the file (needs 4294967349 bytes, file has 62) - the GRF is truncated"}},
      {"inflated length above 512 MiB",
       [] {
         GrfWriter w;
         // 0x20000000 is 512 MiB, so this is the smallest length that is refused outright.
         w.tableSize = 0x20000001;
         return w.Build();
       },
       {"file table header has impossible sizes - the GRF is corrupted"}},
      {"inflated length of exactly 512 MiB is tried",
       [] {
         GrfWriter w;
         // The limit itself passes the size check, so the failure comes from inflating: the stream
         // of an empty table ends without giving the bytes asked for.
         w.tableSize = 0x20000000;
         return w.Build();
       },
       {"file table is damaged (decompression failed): unexpected EOF"}},
      {"empty packed table",
       [] {
         GrfWriter w;
         // Not even a zlib header is there. Failures in that header are worded "cannot be
         // decompressed" and later ones "is damaged", so "unexpected EOF" can appear under either.
         w.packedTable = "";
         return w.Build();
       },
       {"file table cannot be decompressed (corrupted, or encrypted by a protector): unexpected EOF"}},
      {"packed table is not zlib",
       [] {
         GrfWriter w = withTwoFiles();
         w.packedTable = "not zlib at all";
         return w.Build();
       },
       {"file table cannot be decompressed (corrupted, or encrypted by a protector): incorrect header check"}},
      {"packed table asks for a preset dictionary",
       [] {
         GrfWriter w = withTwoFiles();
         // The length is passed because the bytes include zeros, at which a plain C string would
         // end.
         w.packedTable = std::string("\x78\xBB\x00\x00\x00\x01\x03\x00", 8);
         return w.Build();
       },
       {"file table cannot be decompressed (corrupted, or encrypted by a protector): need dictionary"}},
      {"packed table cut short",
       [] {
         GrfWriter w = withTwoFiles();
         // Level 0 stores the table uncompressed. Cutting 10 bytes takes more than the 4-byte
         // checksum that ends a zlib stream; losing data is the error here, as the checksum is not
         // required.
         const std::string packed = ZlibCompress(w.Table(), 0);
         w.packedTable = packed.substr(0, packed.size() - 10);
         return w.Build();
       },
       {"file table is damaged (decompression failed): unexpected EOF"}},
      {"packed table with a bad block",
       [] {
         GrfWriter w = withTwoFiles();
         // The first two bytes are the same zlib header that other cases use successfully, so this
         // fails in the first block and is reported as damage.
         w.packedTable = std::string("\x78\x9C\xFF\xFF\xFF\xFF", 6);
         return w.Build();
       },
       {"file table is damaged (decompression failed): invalid block type"}},
      {"stream ends before the inflated length",
       [] {
         GrfWriter w = withTwoFiles();
         w.tableSize = static_cast<uint32_t>(w.Table().size() + 1);
         return w.Build();
       },
       {"file table is damaged (decompression failed): unexpected EOF"}},
      {"table checksum is not required",
       [] {
         GrfWriter w = withTwoFiles();
         std::string packed = ZlibCompress(w.Table());
         // The last byte belongs to the checksum that closes a zlib stream, so the table still
         // inflates in full.
         packed.back() ^= 0x55;
         w.packedTable = packed;
         return w.Build();
       },
       {},
       {},
       true,
       2,
       2},
      {"output beyond the inflated length is not read",
       [] {
         GrfWriter w = withTwoFiles();
         // A record is its name, a zero byte and 17 more bytes: three 4-byte sizes, one byte of
         // flags and a 4-byte offset. For data\b.txt that is 10 + 18 = 28 bytes. Taking them off
         // leaves exactly the first record, so the table is not damaged and only the count
         // disagrees.
         w.tableSize = static_cast<uint32_t>(w.Table().size() - w.records[1].name.size() - 18);
         return w.Build();
       },
       {},
       {"header declares 2 entries but the table holds 1"},
       true,
       1,
       1},
      {"empty table with a bare zlib header",
       [] {
         GrfWriter w;
         // Two header bytes and no block at all. With an inflated length of 0 nothing has to be
         // inflated, so the missing blocks are no error.
         w.packedTable = "\x78\x9C";
         w.tableSize = 0;
         return w.Build();
       },
       {},
       {},
       true},
      {"empty table where the header declares entries",
       [] {
         GrfWriter w;
         w.packedTable = "\x78\x9C";
         // 10 - 7 = 3 declared entries, against an empty table.
         w.rawCount = 10;
         return w.Build();
       },
       {},
       {"header declares 3 entries but the table holds 0"},
       true},
      {"table one byte short of its last record",
       [] {
         GrfWriter w = withTwoFiles();
         // The last record lacks its final byte and is dropped, while the whole one before it is
         // kept. This gives both a problem for the damage and a note for the count.
         w.tableSize = static_cast<uint32_t>(w.Table().size() - 1);
         return w.Build();
       },
       {"file table is damaged after 1 entries"},
       {"header declares 2 entries but the table holds 1"},
       true,
       1,
       1},
      {"name without terminator",
       [] {
         GrfWriter w = withTwoFiles();
         // The tail follows the two good records but is not counted in the header, so the damage
         // is reported without a count note.
         w.tableTail = "data\\c.txt";
         return w.Build();
       },
       {"file table is damaged after 2 entries"},
       {},
       true,
       2,
       2},
      {"terminator followed by 16 bytes",
       [] {
         GrfWriter w = withTwoFiles();
         // The length 6 keeps the zero byte after the name. A record needs 17 bytes behind it, so
         // 16 is the longest remainder that is still incomplete.
         w.tableTail = std::string("c.txt\0", 6) + std::string(16, '\1');
         return w.Build();
       },
       {"file table is damaged after 2 entries"},
       {},
       true,
       2,
       2},
      {"empty name",
       [] {
         GrfWriter w;
         // A lone terminator is a record with an empty name, not the end of the table.
         w.AddFile("", "nameless");
         return w.Build();
       },
       {},
       {},
       true,
       1,
       1},
      {"folders count in the table only",
       [] {
         GrfWriter w;
         w.AddFolder("data");
         w.AddFile("data\\a.txt", "a");
         w.AddFolder("data\\sub");
         w.rawCount = 3 + 7;
         return w.Build();
       },
       {},
       {},
       true,
       3,
       1},
      {"declared count below the table",
       [] {
         GrfWriter w;
         w.AddFolder("data");
         w.AddFile("data\\a.txt", "a");
         // One entry is declared and one file exists, yet a note is expected: the declared count
         // is compared with all table records, the folder included.
         w.rawCount = 1 + 7;
         return w.Build();
       },
       {},
       {"header declares 1 entries but the table holds 2"},
       true,
       2,
       1},
      {"negative declared count",
       [] {
         GrfWriter w;
         w.AddFile("a.txt", "a");
         w.countAdjust = 10;
         // 1 - 10 - 7 = -16, so the count has to be worked out as a signed number.
         w.rawCount = 1;
         return w.Build();
       },
       {},
       {"header declares -16 entries but the table holds 1"},
       true,
       1,
       1},
      {"aligned size past the end",
       [] {
         GrfWriter w = withTwoFiles();
         // The compressed size stays correct; an aligned size past the end is enough. The entry is
         // still listed.
         w.records[0].alignedSize = 100000;
         return w.Build();
       },
       {"1 file(s) inside point past the end of the GRF - the GRF is truncated/incomplete"},
       {},
       true,
       2,
       2},
      {"damaged table comes before cut-off files",
       [] {
         GrfWriter w = withTwoFiles();
         // This time the compressed size is too large. As messages are compared in order, the
         // table damage has to be reported first.
         w.records[1].compSize = 100000;
         w.tableTail = "x";
         return w.Build();
       },
       {"file table is damaged after 2 entries",
        "1 file(s) inside point past the end of the GRF - the GRF is truncated/incomplete"},
       {},
       true,
       2,
       2},
  };
  return cases;
}

TEST(GrfReader, Findings) {
  ScratchDir dir;
  for (const ReaderCase& c : readerCases()) {
    SCOPED_TRACE(c.name);
    // Every case overwrites the same file; `g` goes out of scope with each iteration, before the
    // next write.
    auto g = WriteAndOpen(dir.Full("case.grf"), c.bytes());
    // A failed ASSERT ends the whole test, as there is no model to look at; the EXPECT lines below
    // let later cases run.
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Problems, c.problems);
    EXPECT_EQ(g->Notes, c.notes);
    EXPECT_EQ(g->Readable, c.readable);
    EXPECT_EQ(g->TableCount, c.tableCount);
    EXPECT_EQ(g->Entries.size(), c.entries);
  }
}

TEST(GrfReader, HeaderFields) {
  ScratchDir dir;
  GrfWriter w = withTwoFiles();
  w.countAdjust = 5;
  // 20 - 5 - 7 = 8. The table holds two records, so this shows that the declared count comes from
  // the header alone.
  w.rawCount = 20;
  const std::string bytes = w.Build();
  auto g = WriteAndOpen(dir.Full("a.grf"), bytes);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Path, dir.Full("a.grf"));
  EXPECT_EQ(g->Size, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(g->Version, 0x200u);
  EXPECT_EQ(g->DeclaredCount, 8);

  // Three headers the reader gives up on: too short, foreign signature, unsupported version. Only
  // the last yields a version, and even there the stored count of 100 is not taken over.
  struct Unread {
    const char* name;
    std::string bytes;
    uint32_t version;
  };
  GrfWriter foreign = withTwoFiles();
  foreign.signature = "Not a GRF file!";
  GrfWriter other = withTwoFiles();
  other.version = 0x300;
  other.rawCount = 100;
  for (const Unread& c : {Unread{"short", "Master of Magic", 0}, Unread{"foreign", foreign.Build(), 0},
                          Unread{"0x300", other.Build(), 0x300}}) {
    SCOPED_TRACE(c.name);
    auto u = WriteAndOpen(dir.Full("u.grf"), c.bytes);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Version, c.version);
    EXPECT_EQ(u->DeclaredCount, 0);
    EXPECT_FALSE(u->Readable);
    EXPECT_TRUE(u->Entries.empty());
  }
}

TEST(GrfReader, RecordFields) {
  ScratchDir dir;
  GrfWriter w;
  w.AddFolder("data");
  // Four different bytes in the real size would expose a wrong byte order, and 0x41 shows that
  // flag bits besides 0x01 are kept.
  GrfWriter::Record& r = w.AddStored("data\\x.bin", std::string(16, 'x'), 0x01020304, 0x41);
  // Set before the next AddStored, so the reference is not used after the writer's list of records
  // has grown.
  r.alignedSize = 0x10;
  w.AddStored("data\\y.bin", std::string(4, 'y'), 7);
  auto g = WriteAndOpen(dir.Full("a.grf"), w.Build());
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Entries.size(), 2u);
  const GRFEntry& x = g->Entries[0];
  EXPECT_EQ(x.Name, "data\\x.bin");
  EXPECT_EQ(x.CompSize, 16u);
  EXPECT_EQ(x.AlignedSize, 0x10u);
  EXPECT_EQ(x.RealSize, 0x01020304u);
  EXPECT_EQ(x.Flags, 0x41);
  EXPECT_EQ(x.Offset, 0u);
  const GRFEntry& y = g->Entries[1];
  EXPECT_EQ(y.Name, "data\\y.bin");
  EXPECT_EQ(y.CompSize, 4u);
  // The writer rounds the 4 stored bytes up to 8.
  EXPECT_EQ(y.AlignedSize, 8u);
  // Offsets count from the end of the header: x takes bytes 0 to 15, so y starts at 16.
  EXPECT_EQ(y.Offset, 16u);
  EXPECT_EQ(y.Flags, 0x01);
}

TEST(GrfReader, DuplicatesAreKeptInTableOrder) {
  ScratchDir dir;
  GrfWriter w;
  w.AddFile("a.txt", "first");
  w.AddFile("b.txt", "other");
  w.AddFile("a.txt", "the second one");
  auto g = WriteAndOpen(dir.Full("a.grf"), w.Build());
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Entries.size(), 3u);
  EXPECT_EQ(g->Entries[0].Name, "a.txt");
  // The real sizes tell the two records named a.txt apart: 5 for "first", 14 for "the second one".
  EXPECT_EQ(g->Entries[0].RealSize, 5u);
  EXPECT_EQ(g->Entries[2].Name, "a.txt");
  EXPECT_EQ(g->Entries[2].RealSize, 14u);
}

TEST(GrfReader, EntriesPastTheEnd) {
  ScratchDir dir;
  // Each case moves the last file's data so that it needs `over` bytes more than the
  // archive has (0: ends exactly at the end).
  struct Case {
    const char* name;
    int64_t over;
    bool viaAligned;
    bool truncated;
  };
  for (const Case& c :
       {Case{"compressed size ends at the end", 0, false, false}, Case{"compressed size one byte past", 1, false, true},
        Case{"aligned size ends at the end", 0, true, false}, Case{"aligned size one byte past", 1, true, true}}) {
    SCOPED_TRACE(c.name);
    GrfWriter w;
    // An uncompressed table keeps its packed length when a size field changes, so the file size
    // measured by the first Build still holds for the second.
    w.tableLevel = 0;
    w.AddFile("keep.txt", "kept");
    GrfWriter::Record& last = w.AddFile("data\\cut.txt", "cut off");
    const int64_t size = static_cast<int64_t>(w.Build().size());
    // The reader takes the data to end at 46 + offset + reach. Solving for an end at size + over
    // gives this value, so over = 1 ends one byte past the file.
    const uint32_t reach = static_cast<uint32_t>(size - 46 - last.offset + c.over);
    (c.viaAligned ? last.alignedSize : last.compSize) = reach;
    auto g = WriteAndOpen(dir.Full("a.grf"), w.Build());
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->Entries.size(), 2u);
    EXPECT_EQ(g->Entries[0].Flags, 0x01);
    // An entry that is cut off loses its flags, and with them isPlainFile turns false; its intact
    // neighbour keeps both.
    EXPECT_EQ(g->Entries[1].Flags, c.truncated ? 0x00 : 0x01);
    EXPECT_TRUE(isPlainFile(g->Entries[0]));
    EXPECT_EQ(isPlainFile(g->Entries[1]), !c.truncated);
    const std::vector<std::string> cut = {"data\\cut.txt"};
    EXPECT_EQ(g->TruncatedEntries, c.truncated ? cut : std::vector<std::string>{});
  }
}

TEST(GrfReader, CutOffNamesAreShownReadable) {
  ScratchDir dir;
  GrfWriter w;
  // An aligned size of 1 MiB reaches far past the end of this tiny archive.
  w.AddFile("data\\\xB8\xF3\xBD\xBA\xC5\xCD.spr", "monster").alignedSize = 1 << 20;
  w.AddFile("data\\b.bin", "plain").alignedSize = 1 << 20;
  auto g = WriteAndOpen(dir.Full("a.grf"), w.Build());
  ASSERT_NE(g, nullptr);
  // The names come out as UTF-8 text here, while GRFEntry::Name keeps the raw bytes of the table.
  EXPECT_EQ(g->TruncatedEntries, (std::vector<std::string>{"data\\몬스터.spr", "data\\b.bin"}));
  EXPECT_EQ(g->Problems, std::vector<std::string>{
                             "2 file(s) inside point past the end of the GRF - the GRF is truncated/incomplete"});
}

TEST(GrfReader, OpenFailsOnlyForTheFile) {
  ScratchDir dir;
  auto missing = OpenGRF(dir.Full("missing.grf"));
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(missing.err.message().empty());
  EXPECT_EQ(missing.value, nullptr);
}

TEST(GrfReader, CloseTwiceKeepsTheModel) {
  ScratchDir dir;
  auto g = WriteAndOpen(dir.Full("a.grf"), withTwoFiles().Build());
  ASSERT_NE(g, nullptr);
  g->Close();
  g->Close();
  ASSERT_EQ(g->Entries.size(), 2u);
  EXPECT_EQ(g->Entries[1].Name, "data\\b.txt");
  std::vector<uint8_t> buf;
  // The entries outlive the closed file but their data does not: reading it must come back as an
  // error.
  auto sum = g->EntryCRC(g->Entries[0], &buf);
  EXPECT_TRUE(StartsWith(sum.err.message(), "cannot read data: ")) << sum.err.message();
}

TEST(GrfReader, Fixtures) {
  struct Case {
    const char* file;
    std::vector<std::string> notes;
    uint32_t version;
    bool readable;
    size_t entries;
  };
  for (const Case& c : {
           Case{"incorrect-version.grf", {"unusual GRF version 0x103; 2019 clients expect 0x200"}, 0x103, false, 0},
           Case{"103-small.grf", {"unusual GRF version 0x103; 2019 clients expect 0x200"}, 0x103, false, 0},
           Case{"not-grf.grf",
                {"header is not a standard GRF header (the file may be encrypted/protected, or damaged); only its "
                 "checksum can be verified"},
                0,
                false,
                0},
           Case{"200-empty.grf", {}, 0x200, true, 0},
           Case{"200-small.grf", {}, 0x200, true, 8},
           Case{"with-files.grf", {}, 0x200, true, 6},
       }) {
    SCOPED_TRACE(c.file);
    auto g = OpenGRF(GrfFixture(c.file));
    ASSERT_TRUE(g.ok()) << g.err.message();
    // Holds for the unreadable fixtures too: an unsupported version or a foreign header is a note,
    // not a problem.
    EXPECT_TRUE(g.value->Problems.empty());
    EXPECT_EQ(g.value->Notes, c.notes);
    EXPECT_EQ(g.value->Version, c.version);
    EXPECT_EQ(g.value->Readable, c.readable);
    EXPECT_EQ(g.value->Entries.size(), c.entries);
    EXPECT_TRUE(g.value->TruncatedEntries.empty());
  }
}

TEST(GrfReader, FixtureWithFilesKeepsOnlyFileRecords) {
  auto g = OpenGRF(GrfFixture("with-files.grf"));
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g.value->DeclaredCount, 7);
  // Seven table records but six entries below: one record is not a file. The declared count
  // includes it, so no note is expected.
  EXPECT_EQ(g.value->TableCount, 7);
  std::vector<std::string> names;
  for (const GRFEntry& e : g.value->Entries) names.emplace_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"raw", "corrupted", "compressed", "compressed-des-header",
                                             "compressed-des-full", "big-compressed-des-full"}));
  const GRFEntry& damaged = g.value->Entries[1];
  // An aligned size below the compressed size is kept as read and is not a finding by itself, as
  // the Fixtures test expects no problems for this archive.
  EXPECT_LT(damaged.AlignedSize, damaged.CompSize);
}

TEST(GrfReader, FixtureSmallKeepsKoreanNameBytes) {
  auto g = OpenGRF(GrfFixture("200-small.grf"));
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g.value->DeclaredCount, 8);
  ASSERT_EQ(g.value->Entries.size(), 8u);
  EXPECT_EQ(g.value->Entries[0].Name, "data\\06guild_r.gat");
  // The folder name keeps its code page bytes, unlike the decoded names in TruncatedEntries.
  EXPECT_EQ(g.value->Entries[3].Name, "data\\sprite\\\xB8\xF3\xBD\xBA\xC5\xCD\\high_orc.act");
  EXPECT_EQ(g.value->Entries[3].RealSize, 491076u);
}

}  // namespace
}  // namespace velmar
