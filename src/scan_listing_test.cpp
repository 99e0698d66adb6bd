/*
 * Checks describeGRF on archives built by GrfWriter and on fixture files, comparing the returned
 * list, the lines said and the progress calls. Every call goes through describe(), which passes no
 * counter and no pacer, so the bytes read show up as progress. entriesOf() flattens a list into
 * tuples that can be compared in one go. The console texts are compared whole, so changing a
 * message in the listing means changing it here as well.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "grf_writer.h"
#include "scan_listing.h"
#include "test_util.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar {
namespace {

using testutil::Crc32;
using testutil::GrfFixture;
using testutil::GrfWriter;
using testutil::OwnedFile;
using testutil::RecordingReporter;
using testutil::ScratchDir;

using Listed = std::tuple<std::string, uint32_t, int64_t>;

// What one describeGRF call gave: its list, or null, the lines it said with a newline after each,
// and the recorded progress calls in order.
struct Described {
  std::unique_ptr<MGRF> list;
  std::string console;
  std::vector<std::string> reporter;
};

Described describe(const localFile& lf, bool withCRC) {
  RecordingReporter rec;
  Described d;
  // The same choice of pool as archiveIndexer::Take makes when it lists an archive itself.
  d.list = describeGRF(lf, configuredPool(std::string(lf.Abs)), withCRC,
                       [&d](const std::string& line) { d.console += line + "\n"; });
  d.reporter = rec.calls;
  return d;
}

// The order is kept and repeated names are not folded, so a comparison also catches reordered or
// dropped records.
std::vector<Listed> entriesOf(const MGRF& list) {
  std::vector<Listed> out;
  for (const MEntry& e : list.Entries) out.emplace_back(std::string(e.Name), e.Size, e.CRC);
  return out;
}

// `archive` fills a fresh writer; `entries` holds the name, unpacked size and checksum expected
// for each record, with -1 for no checksum.
struct ListingCase {
  const char* name;
  std::function<void(GrfWriter&)> archive;
  bool withCRC;
  std::vector<Listed> entries;
  std::string console;
};

const std::vector<ListingCase>& listingCases() {
  static const std::vector<ListingCase> cases = {
      {"checksums of plain, encrypted, empty and damaged entries",
       [](GrfWriter& w) {
         w.AddFile("data\\a.txt", "alpha");
         // Encrypted: listed with its size but no checksum, and left out of the damage count.
         w.AddFile("data\\locked.txt", "secret", 0x05);
         // An unpacked size of 0 gives checksum 0, the CRC-32 of no bytes, although the stored
         // bytes are not valid zlib data.
         w.AddStored("data\\empty.txt", "not zlib", 0);
         // Claims 12 bytes but does not unpack, so this is the one entry that the warning counts.
         w.AddStored("data\\raw.txt", "stored as is", 12);
         // A folder record is not listed: seven records are added here and six are expected.
         w.AddFolder("data\\sub");
         // The two bytes are one Korean character in the archive's encoding and are expected back
         // as UTF-8.
         w.AddFile("data\\\xB8\xF3.spr", "orc");
         // A name that cannot be converted is listed as "hex:" and the bytes of the whole name,
         // here ten bytes as twenty digits.
         w.AddFile("data\\\xFF.bin", "odd bytes");
       },
       true,
       {{"data\\a.txt", 5, Crc32("alpha")},
        {"data\\locked.txt", 6, -1},
        {"data\\empty.txt", 0, 0},
        {"data\\raw.txt", 12, -1},
        {"data\\몬.spr", 3, Crc32("orc")},
        {"hex:646174615cff2e62696e", 9, Crc32("odd bytes")}},
       "  WARNING: 1 entries in x.grf are damaged on THIS machine; fix the reference client first\n"
       "  x.grf: 6 files indexed\n"},
      {"without checksums nothing is read",
       [](GrfWriter& w) {
         w.AddFile("a.txt", "alpha");
         // The same kind of entry gives a warning in the case above. Here its data is not
         // unpacked, so the damage goes unnoticed.
         w.AddStored("raw.txt", "stored as is", 12);
         // Even an empty entry gets -1 here and not 0, since no checksum was asked for.
         w.AddFile("empty.txt", "");
       },
       false,
       {{"a.txt", 5, -1}, {"raw.txt", 12, -1}, {"empty.txt", 0, -1}},
       "  x.grf: 3 files indexed\n"},
      {"two records of one name are both listed",
       [](GrfWriter& w) {
         // Neither record replaces the other: both stay in table order, each with its own size and
         // checksum.
         w.AddFile("a.txt", "first");
         w.AddFile("a.txt", "second");
       },
       true,
       {{"a.txt", 5, Crc32("first")}, {"a.txt", 6, Crc32("second")}},
       "  x.grf: 2 files indexed\n"},
      {"a table that breaks off lists the records before the break",
       [](GrfWriter& w) {
         w.AddFile("a.txt", "alpha");
         // Three stray bytes after the only whole record, too few to make another.
         w.tableTail = "cut";
       },
       true,
       {{"a.txt", 5, Crc32("alpha")}},
       "  WARNING: x.grf is damaged on THIS machine: file table is damaged after 1 entries\n"
       "  x.grf: 1 files indexed\n"},
      {"cut-off entries get no checksum, silently",
       [](GrfWriter& w) {
         w.AddFile("a.txt", "alpha");
         // AddFile returns the record it added, so it can be altered before Build writes the
         // table. A stored size of 1048576 bytes reaches far past the end of this tiny archive.
         w.AddFile("cut.txt", "cut").alignedSize = 1 << 20;
       },
       true,
       {{"a.txt", 5, Crc32("alpha")}, {"cut.txt", 3, -1}},
       "  WARNING: x.grf is damaged on THIS machine: 1 file(s) inside point past the end of the GRF - the GRF is "
       "truncated/incomplete\n"
       "  x.grf: 2 files indexed\n"},
  };
  return cases;
}

TEST(DescribeGRF, Listings) {
  ScratchDir dir;
  for (const ListingCase& c : listingCases()) {
    SCOPED_TRACE(c.name);
    GrfWriter w;
    c.archive(w);
    const std::string bytes = w.Build();
    // Each case overwrites the same x.grf, so the expected texts can all use one name.
    const OwnedFile lf{"x.grf", dir.Write("x.grf", bytes), static_cast<int64_t>(bytes.size())};
    Described d = describe(lf, c.withCRC);
    ASSERT_NE(d.list, nullptr);
    EXPECT_EQ(d.list->Version, 0x200u);
    EXPECT_EQ(entriesOf(*d.list), c.entries);
    EXPECT_EQ(d.console, c.console);
  }
}

// The first two archives are of a kind the reader does not handle and get a note; the other two
// are broken and get a warning. All four return null.
TEST(DescribeGRF, Unlisted) {
  ScratchDir dir;
  GrfWriter foreign;
  foreign.signature = "Not a GRF";
  GrfWriter newer;
  newer.version = 0x300;
  GrfWriter broken;
  broken.packedTable = "garbage";
  struct Case {
    const char* name;
    std::string bytes;
    std::string console;
  };
  for (const Case& c : {
           Case{"foreign signature", foreign.Build(),
                "  note: x.grf: header is not a standard GRF header (the file may be encrypted/protected, or "
                "damaged); only its checksum can be verified\n"},
           Case{"version 0x300", newer.Build(),
                "  note: x.grf: GRF version 0x300 (newer large-GRF format); clients from before ~2021 cannot read "
                "this format\n"},
           Case{"unreadable table", broken.Build(),
                "  WARNING: x.grf is damaged on THIS machine: file table cannot be decompressed (corrupted, or "
                "encrypted by a protector): incorrect header check\n"},
           Case{"too short", "GRF",
                "  WARNING: x.grf is damaged on THIS machine: file is only 3 bytes - too small to be a GRF (empty or "
                "incomplete download)\n"},
       }) {
    SCOPED_TRACE(c.name);
    const OwnedFile lf{"x.grf", dir.Write("x.grf", c.bytes), static_cast<int64_t>(c.bytes.size())};
    Described d = describe(lf, true);
    EXPECT_EQ(d.list, nullptr);
    EXPECT_EQ(d.console, c.console);
    // The progress display is made only after the archive has proved readable, so not even a
    // closing call is recorded.
    EXPECT_TRUE(d.reporter.empty());
  }
}

TEST(DescribeGRF, OpenFailure) {
  ScratchDir dir;
  // Only the path is made up; no file is written there, so opening must fail.
  const OwnedFile lf{"data.grf", dir.Full("data.grf"), 0};
  // The reason is taken from OpenGRF itself, because the system's wording differs between
  // platforms.
  const std::string why = OpenGRF(lf.Abs).err.message();
  Described d = describe(lf, true);
  EXPECT_EQ(d.list, nullptr);
  EXPECT_EQ(d.console, "  WARNING: data.grf: " + why + "\n");
}

TEST(DescribeGRF, ProgressCountsStoredBytesAgainstTheFileSize) {
  ScratchDir dir;
  GrfWriter w;
  w.AddFile("a.txt", "alpha alpha");
  w.AddFile("b.txt", "bravo");
  const std::string bytes = w.Build();
  // The path shown differs from the name on disk, which proves that the label is made from the
  // former.
  const OwnedFile lf{"Data/x.grf", dir.Write("x.grf", bytes), static_cast<int64_t>(bytes.size())};

  Described with = describe(lf, true);
  ASSERT_GE(with.reporter.size(), 2u);
  // The first call counts the packed size of a.txt, not its 11 unpacked bytes. The total is the
  // size of the whole file, header and table included.
  EXPECT_EQ(with.reporter[0], Sprintf("progress indexing Data/x.grf|%d|%d", w.records[0].compSize, bytes.size()));
  EXPECT_EQ(with.reporter.back(), "done");

  Described without = describe(lf, false);
  // Without checksums no entry data is read, so nothing is counted and only the closing call is
  // left.
  EXPECT_EQ(without.reporter, std::vector<std::string>{"done"});
}

// The archives written by other tools, each listed with and without checksums.
TEST(DescribeGRF, Fixtures) {
  const std::string kNote103 = "unusual GRF version 0x103; 2019 clients expect 0x200";
  std::vector<Listed> small;
  for (const auto& e : testutil::SmallFixtureEntries()) small.emplace_back(e.name, e.size, e.crc);
  // Five of the six have no checksum, yet the warning expected below counts just one entry as
  // damaged.
  const std::vector<Listed> withFiles = {{"raw", 74, -1},
                                         {"corrupted", 20, -1},
                                         {"compressed", 74, 0xE65BB40F},
                                         {"compressed-des-header", 74, -1},
                                         {"compressed-des-full", 74, -1},
                                         {"big-compressed-des-full", 658, -1}};
  struct Case {
    const char* file;
    // Kept apart from `entries`, because an empty archive gives a list without entries and not
    // null.
    bool listed;
    std::vector<Listed> entries;
    std::string console;
    // Needed where the warning comes from unpacking the entries, which does not happen without
    // checksums. Left empty, it means that both runs say the same.
    std::string consoleWithoutCRC = {};  // when it differs
  };
  for (const Case& c : {
           Case{"200-small.grf", true, small, "  200-small.grf: 8 files indexed\n"},
           Case{"with-files.grf", true, withFiles,
                "  WARNING: 1 entries in with-files.grf are damaged on THIS machine; fix the reference client first\n"
                "  with-files.grf: 6 files indexed\n",
                "  with-files.grf: 6 files indexed\n"},
           Case{"200-empty.grf", true, {}, "  200-empty.grf: 0 files indexed\n"},
           Case{"103-small.grf", false, {}, "  note: 103-small.grf: " + kNote103 + "\n"},
           Case{"incorrect-version.grf", false, {}, "  note: incorrect-version.grf: " + kNote103 + "\n"},
           Case{"not-grf.grf",
                false,
                {},
                "  note: not-grf.grf: header is not a standard GRF header (the file may be encrypted/protected, or "
                "damaged); only its checksum can be verified\n"},
       }) {
    const std::string path = GrfFixture(c.file);
    const OwnedFile lf{c.file, path, platform::Stat(path).value.size};
    for (const bool withCRC : {true, false}) {
      SCOPED_TRACE(std::string(c.file) + (withCRC ? " with CRC" : " without CRC"));
      Described d = describe(lf, withCRC);
      // The || binds tighter than the ?:, so the second text is used only without checksums and
      // when one is given.
      EXPECT_EQ(d.console, withCRC || c.consoleWithoutCRC.empty() ? c.console : c.consoleWithoutCRC);
      ASSERT_EQ(d.list != nullptr, c.listed);
      // Archives without a list end here, since the checks below dereference it.
      if (!c.listed) continue;
      EXPECT_EQ(d.list->Version, 0x200u);
      std::vector<Listed> want = c.entries;
      if (!withCRC) {
        // Names and sizes must be the same in both runs, so only the checksums of the expected
        // list are reset.
        for (Listed& e : want) std::get<2>(e) = -1;
      }
      EXPECT_EQ(entriesOf(*d.list), want);
    }
  }
}

}  // namespace
}  // namespace velmar
