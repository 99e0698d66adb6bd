/*
 * Checks the checksums that a GRF archive computes over its entries' unpacked data, one entry at a
 * time through EntryCRC and for whole lists through EntryCRCs. The tests write small archives into
 * a scratch directory, or open fixture archives, and compare checksum values and exact error
 * texts. One table of cases serves twice: each case runs alone, and then all of them run together
 * among thousands of plain entries. Several of the parallel tests take EntryCRC's results as the
 * expected ones, so a change to EntryCRC also shifts what they demand of the workers. Others watch
 * how the archive is read: how many reads, how far ahead, and how much memory is taken.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "grf.h"
#include "grf_writer.h"
#include "test_util.h"
#include "util/format.h"

namespace velmar {
namespace {

VELMAR_THREADED_SUITES(ParallelEntryCRCs);

using testutil::Crc32;
using testutil::GrfFixture;
using testutil::GrfWriter;
using testutil::Noise;
using testutil::ScratchDir;
using testutil::WriteAndOpen;
using testutil::ZlibCompress;

// 39 bytes long. Expected messages such as "unpacked to 39 bytes, expected 38" spell that length
// out, so another text needs other messages.
const std::string kText = "test test test test test test test test";

// `n` must not exceed the length: the unsigned difference would wrap around and substr would give
// back the whole string, uncut. With 4 it takes off exactly the Adler-32 checksum that ends a zlib
// stream.
std::string withoutLast(const std::string& s, size_t n) { return s.substr(0, s.size() - n); }

// The XOR with a nonzero value always changes the byte, so a zlib stream keeps its valid data and
// fails only at its closing checksum. The string must not be empty, since back() needs a last
// byte.
std::string withLastFlipped(std::string s) {
  s.back() ^= 0x5A;
  return s;
}

// One entry together with the outcome EntryCRC must give for it, written as an aggregate so that a
// case lists only the members it needs, in this order.
struct CrcCase {
  const char* name;
  // Adds the entry under test as the last record.
  std::function<void(GrfWriter&)> build;
  // Left unset for entries that must fail; the value is then not compared and only the error
  // counts.
  std::optional<uint32_t> crc = std::nullopt;
  // Compared in every case, also where a checksum is expected, so a success that carries an error
  // message fails the test.
  std::string error = {};
  // Edits a copy of the entry before it is read; gets the archive's size.
  std::function<void(GRFEntry&, int64_t)> adjust = nullptr;
};

// Each `build` must add exactly one record. The parallel test finds the record of case i at index
// 3000 + i, so a case that adds two or none would shift all the later ones.
const std::vector<CrcCase>& crcCases() {
  // Built on the first call and then shared, so the noise and its checksums are computed once. The
  // handmade zlib headers are multiples of 31 when read as one big-endian number, as zlib demands:
  // 0x78BB is 31 * 997. Without that they would all stop at "incorrect header check" and never
  // reach the rejection they are meant for.
  static const std::vector<CrcCase> cases = {
      {"zlib entry", [](GrfWriter& w) { w.AddFile("a.txt", kText); }, Crc32(kText)},
      {"incompressible entry", [](GrfWriter& w) { w.AddFile("n.bin", Noise(200000), 0x01, 9); }, Crc32(Noise(200000))},
      {"bytes after the stream are ignored",
       [](GrfWriter& w) { w.AddStored("a.txt", ZlibCompress(kText) + "trailing bytes", kText.size()); }, Crc32(kText)},
      {"data ending exactly at the end of the file", [](GrfWriter& w) { w.AddFile("a.txt", kText); }, Crc32(kText), "",
       [](GRFEntry& e, int64_t size) { e.CompSize = static_cast<uint32_t>(size - 46 - e.Offset); }},
      {"data one byte past the end of the file", [](GrfWriter& w) { w.AddFile("a.txt", kText); }, std::nullopt,
       "data lies past the end of the file",
       [](GRFEntry& e, int64_t size) { e.CompSize = static_cast<uint32_t>(size - 46 - e.Offset + 1); }},
      {"offset far past the end does not wrap", [](GrfWriter& w) { w.AddFile("a.txt", kText); }, std::nullopt,
       "data lies past the end of the file", [](GRFEntry& e, int64_t) { e.Offset = 0xFFFFFFF0; }},
      {"flags 0x03", [](GrfWriter& w) { w.AddFile("a.txt", kText, 0x03); }, std::nullopt, "entry is encrypted"},
      {"flags 0x05", [](GrfWriter& w) { w.AddFile("a.txt", kText, 0x05); }, std::nullopt, "entry is encrypted"},
      {"aligned size past the end", [](GrfWriter& w) { w.AddFile("a.txt", kText).alignedSize = 1 << 20; }, std::nullopt,
       "entry is encrypted"},
      {"compressed size past the end", [](GrfWriter& w) { w.AddFile("a.txt", kText).compSize = 1 << 20; }, std::nullopt,
       "entry is encrypted"},
      {"empty entry is not read", [](GrfWriter& w) { w.AddStored("e.txt", "not zlib", 0); }, 0u},
      {"stored without compression",
       [](GrfWriter& w) { w.AddStored("raw", kText, static_cast<uint32_t>(kText.size())); }, std::nullopt,
       "data is not valid zlib: incorrect header check"},
      {"one stored byte", [](GrfWriter& w) { w.AddStored("a.txt", "\x78", 5); }, std::nullopt,
       "data is not valid zlib: unexpected EOF"},
      {"no stored bytes", [](GrfWriter& w) { w.AddStored("a.txt", "", 5); }, std::nullopt,
       "data is not valid zlib: unexpected EOF"},
      {"unknown compression method", [](GrfWriter& w) { w.AddStored("a.txt", std::string("\x77\x09\x03\x00", 4), 5); },
       std::nullopt, "data is not valid zlib: unknown compression method"},
      {"window larger than zlib allows",
       [](GrfWriter& w) { w.AddStored("a.txt", std::string("\x88\x1C\x03\x00", 4), 5); }, std::nullopt,
       "data is not valid zlib: invalid window size"},
      {"preset dictionary",
       [](GrfWriter& w) { w.AddStored("a.txt", std::string("\x78\xBB\x00\x00\x00\x01\x03\x00", 8), 5); }, std::nullopt,
       "data is not valid zlib: need dictionary"},
      {"wrong checksum", [](GrfWriter& w) { w.AddStored("a.txt", withLastFlipped(ZlibCompress(kText)), kText.size()); },
       std::nullopt, "data is damaged: incorrect data check"},
      {"checksum missing",
       [](GrfWriter& w) { w.AddStored("a.txt", withoutLast(ZlibCompress(kText), 4), kText.size()); }, std::nullopt,
       "data is damaged: unexpected EOF"},
      {"stream cut in the middle",
       [](GrfWriter& w) { w.AddStored("n.bin", withoutLast(ZlibCompress(Noise(5000), 0), 100), 5000); }, std::nullopt,
       "data is damaged: unexpected EOF"},
      {"bad block", [](GrfWriter& w) { w.AddStored("a.txt", std::string("\x78\x9C\xFF\xFF", 4), 5); }, std::nullopt,
       "data is damaged: invalid block type"},
      {"bad checksum wins over a wrong size",
       [](GrfWriter& w) { w.AddStored("a.txt", withLastFlipped(ZlibCompress(kText)), 3); }, std::nullopt,
       "data is damaged: incorrect data check"},
      {"one byte longer than stated", [](GrfWriter& w) { w.AddFile("a.txt", kText).realSize -= 1; }, std::nullopt,
       "unpacked to 39 bytes, expected 38"},
      {"one byte shorter than stated", [](GrfWriter& w) { w.AddFile("a.txt", kText).realSize += 1; }, std::nullopt,
       "unpacked to 39 bytes, expected 40"},
      {"far longer than stated is counted to the end",
       [](GrfWriter& w) { w.AddFile("big.bin", std::string(300000, 'z')).realSize = 100; }, std::nullopt,
       "unpacked to 300000 bytes, expected 100"},
      {"stated size above the whole-entry limit", [](GrfWriter& w) { w.AddFile("a.txt", kText).realSize = 0x7FFFFFFF; },
       std::nullopt, "unpacked to 39 bytes, expected 2147483647"},
      {"largest stated size", [](GrfWriter& w) { w.AddFile("a.txt", kText).realSize = 0xFFFFFFFF; }, std::nullopt,
       "unpacked to 39 bytes, expected 4294967295"},
  };
  return cases;
}

TEST(GrfEntryCRC, Cases) {
  ScratchDir dir;
  for (const CrcCase& c : crcCases()) {
    SCOPED_TRACE(c.name);
    GrfWriter w;
    // Keeps the tested entry from being the first one, so a reader that ignored the entry's offset
    // would be noticed.
    w.AddFile("first.txt", "an entry before the one under test");
    c.build(w);
    auto g = WriteAndOpen(dir.Full("case.grf"), w.Build());
    ASSERT_NE(g, nullptr);
    // Also shows that opening keeps records with impossible sizes in the list; otherwise back()
    // would be the wrong entry.
    ASSERT_EQ(g->Entries.size(), 2u);
    // A copy, so that `adjust` leaves the archive's own list alone. The edit comes after opening,
    // which means EntryCRC alone has to cope with the changed offset or size.
    GRFEntry e = g->Entries.back();
    if (c.adjust) c.adjust(e, g->Size);
    std::vector<uint8_t> buf;
    auto sum = g->EntryCRC(e, &buf);
    EXPECT_EQ(sum.err.message(), c.error);
    // Callers can tell encrypted entries by the error's identity and not only by its text, so both
    // must agree, in the failing and in the other cases.
    EXPECT_EQ(sum.err.Is(errEncryptedEntry), c.error == "entry is encrypted");
    if (c.crc) {
      EXPECT_EQ(sum.value, *c.crc);
    }
  }
}

TEST(GrfEntryCRC, EntryLargerThanTheWholeEntryLimit) {
  // Shorter than zlib's 32 KiB window, so each repeat is found as a match and the content packs
  // small although one block by itself is noise.
  const std::string block = Noise(4093);
  std::string content;
  // The loop stops at the first whole block that reaches 65 MiB, so it can overshoot by up to 4092
  // bytes. Here 16653 blocks give 68160729 bytes, and the extra room avoids a late reallocation.
  content.reserve((size_t{65} << 20) + block.size());
  while (content.size() < (size_t{65} << 20)) content += block;
  const std::string packed = ZlibCompress(content, 1);
  const auto size = static_cast<uint32_t>(content.size());
  ScratchDir dir;
  GrfWriter w;
  w.AddStored("huge.bin", packed, size);
  // The same stream, stated one byte too short: the error must still name the full length, so the
  // data has to be unpacked to its end.
  w.AddStored("huge-short.bin", packed, size - 1);
  auto g = WriteAndOpen(dir.Full("a.grf"), w.Build());
  ASSERT_NE(g, nullptr);
  std::vector<uint8_t> buf;
  auto sum = g->EntryCRC(g->Entries[0], &buf);
  ASSERT_TRUE(sum.ok()) << sum.err.message();
  EXPECT_EQ(sum.value, Crc32(content));
  EXPECT_EQ(g->EntryCRC(g->Entries[1], &buf).err.message(),
            Sprintf("unpacked to %d bytes, expected %d", size, size - 1));
}

// Good and bad entries alternate and share one buffer, so anything a failed read left behind in
// the archive's inflater or in the buffer would spoil the entry after it.
TEST(GrfEntryCRC, FailuresLeaveTheArchiveUsable) {
  ScratchDir dir;
  GrfWriter w;
  w.AddStored("raw", kText, static_cast<uint32_t>(kText.size()));
  w.AddFile("good1.txt", "first good entry");
  w.AddStored("cut.bin", withoutLast(ZlibCompress(Noise(5000), 0), 100), 5000);
  w.AddFile("good2.bin", Noise(70000), 0x01, 0);
  w.AddFile("short.txt", kText).realSize = 1;
  // An entry without content succeeds with the checksum 0, the CRC-32 of no bytes.
  w.AddFile("good3.txt", "");
  w.AddFile("good4.txt", kText);
  auto g = WriteAndOpen(dir.Full("a.grf"), w.Build());
  ASSERT_NE(g, nullptr);
  std::vector<std::string> got;
  std::vector<uint8_t> buf;
  for (const GRFEntry& e : g->Entries) {
    auto sum = g->EntryCRC(e, &buf);
    got.push_back(sum.ok() ? std::to_string(sum.value) : sum.err.message());
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "data is not valid zlib: incorrect header check",
                     std::to_string(Crc32("first good entry")),
                     "data is damaged: unexpected EOF",
                     std::to_string(Crc32(Noise(70000))),
                     "unpacked to 39 bytes, expected 1",
                     "0",
                     std::to_string(Crc32(kText)),
                 }));
}

// The buffer belongs to the caller and is reused from entry to entry. Its size tells the largest
// stored size it had to hold so far, not the size of the entry read last.
TEST(GrfEntryCRC, BufferGrowsOnlyForLargerEntries) {
  ScratchDir dir;
  GrfWriter w;
  w.AddFile("small.txt", kText);
  w.AddFile("large.bin", Noise(3000), 0x01, 0);
  auto g = WriteAndOpen(dir.Full("a.grf"), w.Build());
  ASSERT_NE(g, nullptr);
  const GRFEntry& small = g->Entries[0];
  const GRFEntry& large = g->Entries[1];

  std::vector<uint8_t> buf;
  ASSERT_TRUE(g->EntryCRC(small, &buf).ok());
  EXPECT_EQ(buf.size(), small.CompSize);
  ASSERT_TRUE(g->EntryCRC(large, &buf).ok());
  EXPECT_EQ(buf.size(), large.CompSize);
  // The unchanged address after the third call shows that going back to a smaller entry neither
  // reallocates nor shrinks the buffer.
  const uint8_t* kept = buf.data();
  ASSERT_TRUE(g->EntryCRC(small, &buf).ok());
  EXPECT_EQ(buf.data(), kept);
  EXPECT_EQ(buf.size(), large.CompSize);
}

TEST(GrfEntryCRC, RefusedEntriesAreNotRead) {
  ScratchDir dir;
  GrfWriter w;
  w.AddFile("a.txt", kText, 0x03);
  auto g = WriteAndOpen(dir.Full("a.grf"), w.Build());
  ASSERT_NE(g, nullptr);
  g->Close();  // a read would fail now
  std::vector<uint8_t> buf;
  EXPECT_TRUE(g->EntryCRC(g->Entries[0], &buf).err.Is(errEncryptedEntry));
  // The refusal comes before the buffer is even sized, so an encrypted entry costs no memory,
  // whatever its record claims.
  EXPECT_TRUE(buf.empty());
}

TEST(GrfEntryCRC, FixtureWithFiles) {
  auto g = OpenGRF(GrfFixture("with-files.grf"));
  ASSERT_TRUE(g.ok());
  std::vector<std::string> got;
  std::vector<uint8_t> buf;
  for (const GRFEntry& e : g.value->Entries) {
    auto sum = g.value->EntryCRC(e, &buf);
    got.push_back(std::string(e.Name) + " " + (sum.ok() ? std::to_string(sum.value) : sum.err.message()));
  }
  // The order is that of the archive's entries, and the names are part of the text, so a changed
  // listing order fails here as well as a changed result.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "raw data is not valid zlib: incorrect header check",
                     "corrupted entry is encrypted",
                     "compressed " + std::to_string(0xE65BB40Fu),
                     "compressed-des-header entry is encrypted",
                     "compressed-des-full entry is encrypted",
                     "big-compressed-des-full entry is encrypted",
                 }));
}

TEST(GrfEntryCRC, FixtureSmall) {
  auto g = OpenGRF(GrfFixture("200-small.grf"));
  ASSERT_TRUE(g.ok());
  const auto& want = testutil::SmallFixtureEntries();
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(g.value->Entries.size(), want.size());
  std::vector<uint8_t> buf;
  for (size_t i = 0; i < want.size(); ++i) {
    auto sum = g.value->EntryCRC(g.value->Entries[i], &buf);
    ASSERT_TRUE(sum.ok()) << sum.err.message();
    EXPECT_EQ(sum.value, want[i].crc) << g.value->Entries[i].Name;
    EXPECT_EQ(g.value->Entries[i].RealSize, want[i].size) << g.value->Entries[i].Name;
  }
}

// Every case above among thousands of plain entries, listed out of archive order and
// with repeats: the workers' results are EntryCRC's, at their places in the list, and
// every listed entry's stored bytes are counted once.
TEST(ParallelEntryCRCs, SameAsOneEntryAfterAnother) {
  ScratchDir dir;
  GrfWriter w;
  // Sizes run from 0 to 699 bytes and start again, so five of the entries (0, 700, 1400, 2100 and
  // 2800) are empty.
  for (int i = 0; i < 3000; ++i) w.AddFile(Sprintf("plain/%d.txt", i), Noise(static_cast<size_t>(i % 700)), 0x01, 1);
  // Many cases reuse the name a.txt. The archive has to keep such duplicates as separate entries,
  // or the index 3000 + i would no longer lead to case i.
  for (const CrcCase& c : crcCases()) c.build(w);
  auto g = WriteAndOpen(dir.Full("mixed.grf"), w.Build());
  ASSERT_NE(g, nullptr);
  // The cases with edited records, as copies that the list points to.
  std::vector<GRFEntry> edited;
  edited.reserve(crcCases().size());
  for (size_t i = 0; i < crcCases().size(); ++i) {
    const CrcCase& c = crcCases()[i];
    if (!c.adjust) continue;
    // The unedited entry stays in the archive and is listed too, so both forms of the same record
    // are checked in one run.
    edited.push_back(g->Entries[3000 + i]);
    c.adjust(edited.back(), g->Size);
  }
  std::vector<const GRFEntry*> listed;
  for (auto e = g->Entries.rbegin(); e != g->Entries.rend(); ++e) listed.push_back(&*e);
  // `edited` takes no more elements from here on, so the pointers into it stay valid until the end
  // of the test.
  for (const GRFEntry& e : edited) listed.push_back(&e);
  // The repeats are the entries at places 0, 71, 142 and so on up to 2769: the last case first,
  // then plain entries.
  for (size_t i = 0; i < 40; ++i) listed.push_back(listed[i * 71]);
  // Sums the sizes that the records state, for refused and damaged entries too, and once more for
  // each repeat. Progress has to reach this total even though not all of those bytes are unpacked.
  int64_t stored = 0;
  for (const GRFEntry* e : listed) stored += e->CompSize;

  std::vector<std::string> want;
  std::vector<uint8_t> buf;
  for (const GRFEntry* e : listed) {
    const Result<uint32_t> sum = g->EntryCRC(*e, &buf);
    want.push_back(sum.ok() ? Sprintf("crc %d", sum.value) : sum.err.message());
  }
  for (int workers : {1, 2, 7}) {
    SCOPED_TRACE(Sprintf("%d workers", workers));
    // A plain integer, so the test relies on the progress calls not overlapping, whatever the
    // number of workers. It is read only after EntryCRCs has returned.
    int64_t counted = 0;
    const std::vector<Result<uint32_t>> sums =
        g->EntryCRCs(listed, WorkerPool(workers), [&counted](int64_t n) { counted += n; });
    // Results are matched to entries by position alone, so the sizes must agree before either list
    // is indexed.
    ASSERT_EQ(sums.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      const std::string got = sums[i].ok() ? Sprintf("crc %d", sums[i].value) : sums[i].err.message();
      ASSERT_EQ(got, want[i]) << displayName(listed[i]->Name);
      EXPECT_EQ(sums[i].err.Is(errEncryptedEntry), want[i] == "entry is encrypted");
    }
    EXPECT_EQ(counted, stored);
  }
}

// Each result as text, for comparing whole lists.
std::vector<std::string> asTexts(const std::vector<Result<uint32_t>>& sums) {
  std::vector<std::string> out;
  for (const Result<uint32_t>& s : sums) out.push_back(s.ok() ? Sprintf("crc %d", s.value) : s.err.message());
  return out;
}

// The expected results for the parallel tests: each entry read by itself, in the list's order,
// with one buffer for all.
std::vector<std::string> oneByOne(GRF& g, const std::vector<const GRFEntry*>& listed) {
  std::vector<Result<uint32_t>> sums;
  std::vector<uint8_t> buf;
  for (const GRFEntry* e : listed) sums.push_back(g.EntryCRC(*e, &buf));
  return asTexts(sums);
}

// The pointers lead into the archive's own list and hold only as long as `g` lives and its entries
// are not changed.
std::vector<const GRFEntry*> everyEntry(const GRF& g) {
  std::vector<const GRFEntry*> listed;
  for (const GRFEntry& e : g.Entries) listed.push_back(&e);
  return listed;
}

// How many read calls the process has made, where the system counts them: Linux's
// count. Under Wine the same file counts Wine's own reads as well.
std::optional<int64_t> readCallsSoFar() {
  if (platform::kWindows) return std::nullopt;
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  // The file holds pairs of a name and a number. If it cannot be opened, the first extraction
  // fails and the caller gets no count, just as when the name is absent.
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return std::nullopt;
}

// The workers unpack from the readers' large reads, not one read per entry: that is
// what keeps a disk that seeks reading front to back.
TEST(ParallelEntryCRCs, ArchiveIsReadInLargePieces) {
  ScratchDir dir;
  GrfWriter w;
  for (int i = 0; i < 2000; ++i) w.AddFile(Sprintf("plain/%d.txt", i), Noise(static_cast<size_t>(i % 700)), 0x01, 1);
  auto g = WriteAndOpen(dir.Full("many.grf"), w.Build());
  ASSERT_NE(g, nullptr);
  const std::vector<const GRFEntry*> listed = everyEntry(*g);
  for (int workers : {1, 2}) {
    // Taken after the archive was opened, so the reads of its table are not counted.
    const std::optional<int64_t> before = readCallsSoFar();
    if (!before) GTEST_SKIP() << "this system does not count a process's read calls";
    const std::vector<Result<uint32_t>> sums = g->EntryCRCs(listed, WorkerPool(workers), [](int64_t) {});
    // Includes the few reads of the counter's own file. The limit of 50 has room for those, while
    // a read for each of the 2000 entries would go far beyond it.
    const int64_t reads = *readCallsSoFar() - *before;
    ASSERT_EQ(sums.size(), listed.size());
    for (const Result<uint32_t>& sum : sums) ASSERT_TRUE(sum.ok()) << sum.err.message();
    EXPECT_LT(reads, 50) << workers << " workers read " << reads << " times for " << listed.size() << " entries";
  }
}

// Waits until `value` has stopped moving for a while, having moved at all; false when it
// has not settled within a generous time.
bool settles(const std::atomic<int64_t>& value) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int64_t seen = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    const int64_t now = value.load();
    // Needs two equal samples in a row, both above zero. Samples of 0, 0, 500, 900, 900 settle at
    // the fifth: the repeated 0 only means that nothing has been finished yet.
    if (now > 0 && now == seen) return true;
    seen = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// A paced listing reads no stretch of the archive before its pace lets it through: held
// at the middle, only entries whose data lies before it are finished; let through, every
// result is as unpaced, and the stretches asked for reach the end of the last entry's
// data, the one stored above 16 MiB (read by its worker, not ahead) too.
TEST(ParallelEntryCRCs, ReadsWaitForThePace) {
  ScratchDir dir;
  GrfWriter w;
  // Contents of 2000 to 3999 bytes, 5999000 in all. Entries 0 to 1500 hold 4127750 of them, which
  // leaves plenty of data on both sides of the middle.
  for (int i = 0; i < 2000; ++i)
    w.AddFile(Sprintf("plain/%d.txt", i), Noise(static_cast<size_t>(2000 + i % 2000)), 0x01, 1);
  w.AddFile("big.bin", Noise(size_t{17} << 20), 0x01, 1);
  auto g = WriteAndOpen(dir.Full("paced.grf"), w.Build());
  ASSERT_NE(g, nullptr);
  const std::vector<const GRFEntry*> listed = everyEntry(*g);
  const std::vector<std::string> want = oneByOne(*g, listed);
  // Widens the offset first, because a sum of 32-bit values could wrap around.
  const auto dataEnd = [](const GRFEntry& e) { return int64_t{e.Offset} + 46 + e.CompSize; };
  int64_t lastEnd = 0;
  for (const GRFEntry* e : listed) lastEnd = std::max(lastEnd, dataEnd(*e));
  const int64_t middle = dataEnd(*listed[1500]);  // past the first reads, even one worker's of 2 MiB
  int64_t storedBeforeMiddle = 0;
  // Entry 1500 ends exactly at the middle and so counts as readable.
  for (const GRFEntry* e : listed) storedBeforeMiddle += dataEnd(*e) <= middle ? e->CompSize : 0;

  for (int workers : {1, 3}) {
    SCOPED_TRACE(Sprintf("%d workers", workers));
    std::mutex mu;
    std::condition_variable released;
    int64_t allowed = middle;
    int64_t furthestAsked = 0;
    const readPacer pace = [&](int64_t end) {
      std::unique_lock<std::mutex> lock(mu);
      // Noted before the wait, so a stretch that is still held back counts as asked for.
      furthestAsked = std::max(furthestAsked, end);
      released.wait(lock, [&] { return end <= allowed; });
    };
    // Atomic because this thread samples it while the listing is still running.
    std::atomic<int64_t> counted{0};
    std::vector<Result<uint32_t>> sums;
    // EntryCRCs returns only when the whole list is done, and the pace holds it up, so it needs a
    // thread of its own while this one watches and then releases it.
    std::thread listing([&] {
      sums = g->EntryCRCs(
          listed, WorkerPool(workers), [&](int64_t n) { counted += n; }, pace);
    });
    const bool settled = settles(counted);
    // Not an ASSERT: leaving the test here would destroy a thread that is still joinable, which
    // ends the process, and the readers would never be released.
    EXPECT_TRUE(settled) << "nothing before the middle was finished";
    // An upper bound only, as a reader may be held at a stretch that also covers entries lying
    // before the middle.
    EXPECT_LE(counted.load(), storedBeforeMiddle);
    {
      const std::lock_guard<std::mutex> lock(mu);
      // Changed under the mutex, so that a reader cannot test the old value and then go to sleep
      // after the notification has passed.
      allowed = lastEnd;
    }
    released.notify_all();
    // Once the thread has ended, `sums` and `furthestAsked` can be read without the lock.
    listing.join();
    EXPECT_EQ(asTexts(sums), want);
    // Equal, not merely at least: nothing beyond the last entry's data is asked for either.
    EXPECT_EQ(furthestAsked, lastEnd);
  }
}

// A hundred thousand records of one 16 MiB stream, a few stating another size: inflated
// once, not once per record (which would take many minutes), with each record's own
// result and its stored bytes counted.
TEST(ParallelEntryCRCs, RecordsSharingAStreamInflateItOnce) {
  constexpr uint32_t kSize = uint32_t{16} << 20;
  const std::string zeros(kSize, '\0');
  ScratchDir dir;
  GrfWriter w;
  w.AddStored("first.bmp", ZlibCompress(zeros, 1), kSize);
  for (int i = 0; i < 100000; ++i) {
    // The copy keeps the first record's offset and sizes, so it points at the same stored bytes
    // and adds only a table record.
    GrfWriter::Record r = w.records.front();
    r.name = Sprintf("copy%d.bmp", i);
    // Hits i = 7, 25007, 50007 and 75007. These share the stream as well, so the stated size has
    // to be checked for each record and not once for the stream.
    if (i % 25000 == 7) r.realSize = kSize + 1;
    w.records.push_back(std::move(r));
  }
  auto g = WriteAndOpen(dir.Full("shared.grf"), w.Build());
  ASSERT_NE(g, nullptr);
  const std::vector<const GRFEntry*> listed = everyEntry(*g);
  std::vector<std::string> want(listed.size(), Sprintf("crc %d", Crc32(zeros)));
  // The place is i + 1 because first.bmp comes before the copies.
  for (int i = 7; i < 100000; i += 25000) want[i + 1] = Sprintf("unpacked to %d bytes, expected %d", kSize, kSize + 1);
  const auto start = std::chrono::steady_clock::now();
  for (int workers : {1, 3}) {
    int64_t counted = 0;
    EXPECT_EQ(asTexts(g->EntryCRCs(listed, WorkerPool(workers), [&counted](int64_t n) { counted += n; })), want)
        << workers << " workers";
    // The shared stream counts once for each of the 100001 records, so progress still adds up to
    // the total of the listed sizes.
    EXPECT_EQ(counted, int64_t{g->Entries[0].CompSize} * 100001);
  }
  // Covers both runs. Inflating the stream for each record would mean about 1.7 TB of output in
  // each of them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// Records that start ever further into one stream, each running to its end: distinct
// ranges whose sum is many times the archive. Those read give EntryCRC's results; once
// the ranges add up to twice the archive's size, the rest (by offset) are refused.
TEST(ParallelEntryCRCs, OverlappingRangesAreReadUpToTwiceTheArchive) {
  // Level 0 stores the noise without packing it, so the stream is a little longer than 65536 bytes
  // and has room for 63 starts that lie 1000 bytes apart.
  const std::string stored = ZlibCompress(Noise(64 << 10), 0);
  ScratchDir dir;
  GrfWriter w;
  w.AddStored("00.bin", stored, 64 << 10);
  for (uint32_t k = 1; k < 64; ++k) {
    GrfWriter::Record r = w.records.front();
    r.name = Sprintf("%02d.bin", k);
    // The offset grows by what the sizes lose, so all the ranges end at the same byte. The last
    // one starts 63000 bytes in and still has more than 2536 bytes left.
    r.offset += k * 1000;
    r.compSize -= k * 1000;
    r.alignedSize -= k * 1000;
    w.records.push_back(std::move(r));
  }
  auto g = WriteAndOpen(dir.Full("overlap.grf"), w.Build());
  ASSERT_NE(g, nullptr);
  std::vector<const GRFEntry*> listed = everyEntry(*g);
  std::reverse(listed.begin(), listed.end());  // the list's order is not the archive's
  const std::vector<std::string> single = oneByOne(*g, listed);
  std::vector<std::string> want;
  int64_t sum = 0;
  for (size_t i = 0; i < listed.size(); ++i) {
    const GRFEntry& e = *listed[listed.size() - 1 - i];  // by ascending offset
    sum += e.CompSize;
    // The sum only grows, so after the first refusal all later ranges are refused too. The first
    // two add up to 1000 bytes less than twice the stream, which is below the limit however small
    // the table is.
    want.push_back(sum <= 2 * g->Size ? single[listed.size() - 1 - i]
                                      : "not unpacked: the stored data of the files inside overlap, adding up to "
                                        "more than twice the archive's size");
  }
  // Back into the order of `listed`, since `want` was filled by ascending offset.
  std::reverse(want.begin(), want.end());
  // The record at the stream's true start has the lowest offset, so it is within the limit and
  // must give the real checksum.
  ASSERT_EQ(want.back(), Sprintf("crc %d", Crc32(Noise(64 << 10))));
  ASSERT_NE(want.front(), single.front());  // some are refused
  for (int workers : {1, 3}) {
    EXPECT_EQ(asTexts(g->EntryCRCs(listed, WorkerPool(workers), [](int64_t) {})), want) << workers << " workers";
  }
}

// Records that claim a gigabyte each of a file that a hole makes that large: their
// stored data is read a piece at a time, so the buffer never takes the claimed size.
TEST(GrfEntryCRC, ClaimsThatAHoleBacksAreReadAPieceAtATime) {
  if (platform::kWindows) GTEST_SKIP() << "Wine writes a file's hole out as zeros";
  constexpr uint32_t kClaim = uint32_t{1} << 30;
  ScratchDir dir;
  GrfWriter w;
  // The stream ends long before the claimed size does. What follows it is ignored, so the entry
  // still gives its proper checksum.
  w.AddStored("stream-then-hole.txt", ZlibCompress(kText), kText.size()).compSize = kClaim;
  GrfWriter::Record& hole = w.AddStored("hole.bin", "", 5);
  hole.offset = uint32_t{1} << 20;  // past the table, in the hole
  hole.compSize = kClaim;
  const std::string path = dir.Write("sparse.grf", w.Build());
  // Makes room for both claims: the entry in the hole ends 46 bytes after 1 MiB + 1 GiB, and the
  // file is 1 GiB + 2 MiB long.
  std::filesystem::resize_file(std::filesystem::path(path), kClaim + (uint64_t{2} << 20));
  auto opened = OpenGRF(path);
  ASSERT_TRUE(opened.ok());
  GRF& g = *opened.value;
  // Both claims fit the file, so neither entry is set aside as truncated and the reads below do
  // reach the stored data.
  ASSERT_TRUE(g.TruncatedEntries.empty());
  // A hole reads as zeros. Two zero bytes pass zlib's multiple-of-31 check, so the rejection comes
  // from the method field, which is 0 instead of 8.
  const std::vector<std::string> want = {Sprintf("crc %d", Crc32(kText)),
                                         "data is not valid zlib: unknown compression method"};
  EXPECT_EQ(oneByOne(g, everyEntry(g)), want);
  std::vector<uint8_t> buf;
  for (const GRFEntry& e : g.Entries) {
    (void)g.EntryCRC(e, &buf);
    // One buffer serves both entries and stays within 1 MiB, against claims of 1 GiB each. The
    // results were compared above, so only its size matters here.
    EXPECT_LE(buf.size(), size_t{1} << 20);
  }
  // The workers must reach the same results although the two claimed ranges overlap.
  EXPECT_EQ(asTexts(g.EntryCRCs(everyEntry(g), WorkerPool(3), [](int64_t) {})), want);
}

}  // namespace
}  // namespace velmar
