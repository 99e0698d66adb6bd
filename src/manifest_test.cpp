/*
 * Holds the manifest reader, the writer and the entry list to exact results. Reader tests pass
 * JSON or gzip text to parseManifest and compare either the fields or the full error message.
 * Writer tests save to a scratch folder and compare the bytes, inflating compressed output with
 * zlib directly so that the reader is not its own judge. SampleManifest and kSampleBytes are two
 * forms of the same data and must change together. The last test covers names held by an MGRF
 * while it grows and moves.
 */
#include "manifest.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grf_writer.h"
#include "test_util.h"
#include "util/format.h"
#include "util/worker_pool.h"

namespace velmar {
namespace {

VELMAR_THREADED_SUITES(ManifestWrite);

using namespace std::string_literals;
using testutil::GzipCompress;

// One gzip member that is all of `data`, inflated.
std::string Gunzip(std::string_view data) {
  // Zeroed fields make zlib use its default allocators. Adding 16 to the window bits makes inflate
  // expect a gzip header and trailer instead of the zlib ones.
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 16 + MAX_WBITS), Z_OK);
  size_t size = 0;  // the trailer's length, room enough for the test's texts
  // The last four bytes hold the length, lowest byte first: 2C 01 00 00 gives 0x2C + (0x01 << 8) =
  // 300. Data shorter than four bytes leaves the size at 0.
  for (size_t i = 0; i < 4 && data.size() >= 4; ++i) {
    size |= size_t{static_cast<unsigned char>(data[data.size() - 4 + i])} << (8 * i);
  }
  // The spare byte keeps the output buffer from being empty when the length is 0; the resize to
  // total_out cuts it off again.
  std::string out(size + 1, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  // inflate stops at the end of the first member, so input left over here would mean a second
  // member or stray bytes.
  EXPECT_EQ(zs.avail_in, 0u) << "bytes after the first member";
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

// A manifest whose one archive has the given entries array contents.
std::string WithEntries(std::string_view entries) {
  return R"({"format":1,"files":[{"path":"data.grf","grf":{"version":512,"entries":[)" + std::string(entries) + "]}}]}";
}

// Accepted input yields an empty string as well as a failure, so the caller's comparison fails too
// and the remaining cases still run.
std::string ParseError(std::string_view data) {
  auto r = parseManifest(data);
  EXPECT_FALSE(r.ok()) << "accepted: " << data;
  return r.ok() ? "" : r.err.message();
}

TEST(ManifestRead, RefusesWithTheExactMessage) {
  // This text is 86 bytes long: 72 before the entry, 9 for the entry and 5 to close. That is where
  // the byte numbers below come from: an appended NUL is at byte 86, and the x of " x" is at byte
  // 87, after the space.
  const std::string valid = WithEntries(R"(["a",1,2])");
  std::string badTrailer = GzipCompress(valid);
  // A gzip trailer is 8 bytes, the CRC-32 and then the length. Flipping bits in its first byte
  // leaves the compressed data intact, so only the final check can fail.
  badTrailer[badTrailer.size() - 8] ^= 0x55;  // the CRC-32 of the trailer
  // When one input has several faults, the message follows a ranking: gzip damage, then JSON
  // syntax, then an entry that is not an array of three, then a value of the wrong type. Among
  // wrong types the first in the text counts. The reader therefore can't stop at the first bad
  // entry or type, as a later syntax error must still replace it.
  struct Case {
    const char* name;
    std::string data;
    std::string want;
  } cases[] = {
      {"two gzip magic bytes are JSON", "\x1f\x8b", "manifest is not valid: syntax error at byte 0: Invalid value."},
      {"format 2", R"({"format":2,"files":[]})",
       "manifest format 2 is not supported by this checker (expects 1); download the latest checker"},
      {"no format", R"({"files":[]})",
       "manifest format 0 is not supported by this checker (expects 1); download the latest checker"},
      {"null document", "null",
       "manifest format 0 is not supported by this checker (expects 1); download the latest checker"},
      {"entry as object", WithEntries(R"(["x",1,2],{"name":"a","size":1})"),
       R"(manifest is not valid: bad grf entry {"name":"a","size":1})"},
      {"entry of two elements, text as written", WithEntries("[\"x\",1,2],\n  [ \"a\" , 1 ]"),
       R"(manifest is not valid: bad grf entry [ "a" , 1 ])"},
      {"entry of four elements", WithEntries(R"(["a",1,2,3])"), R"(manifest is not valid: bad grf entry ["a",1,2,3])"},
      {"first entry of two", WithEntries(R"(["a",1],["b",1,2])"), R"(manifest is not valid: bad grf entry ["a",1])"},
      {"null entry", WithEntries("null"), "manifest is not valid: bad grf entry null"},
      {"string entry", WithEntries(R"("a\"b")"), R"(manifest is not valid: bad grf entry "a\"b")"},
      {"shape before element types", WithEntries(R"([1,"b"])"), R"(manifest is not valid: bad grf entry [1,"b"])"},
      {"name not a string", WithEntries(R"([1,2,3])"),
       "manifest is not valid: json: cannot unmarshal number into an entry name (string)"},
      {"size too big", WithEntries(R"(["a",4294967296,3])"),
       "manifest is not valid: json: cannot unmarshal number 4294967296 into an entry size (uint32)"},
      {"negative size", WithEntries(R"(["a",-1,3])"),
       "manifest is not valid: json: cannot unmarshal number -1 into an entry size (uint32)"},
      {"fractional CRC", WithEntries(R"(["a",1,1.5])"),
       "manifest is not valid: json: cannot unmarshal number 1.5 into an entry CRC (int64)"},
      {"array as size", WithEntries(R"(["a",[1],2])"),
       "manifest is not valid: json: cannot unmarshal array into an entry size (uint32)"},
      {"wrong type of a field", R"({"format":"1","files":[]})",
       R"(manifest is not valid: json: cannot unmarshal string into "format" (int64))"},
      {"the first wrong type counts", R"({"name":1,"format":"1"})",
       R"(manifest is not valid: json: cannot unmarshal number into "name" (string))"},
      {"a broken entry outranks an earlier wrong type", R"({"format":"1","files":[{"grf":{"entries":[{}]}}]})",
       "manifest is not valid: bad grf entry {}"},
      {"a syntax error outranks a broken entry", R"({"format":1,"files":[{"grf":{"entries":[{}]}}])",
       "manifest is not valid: syntax error at byte 46: Missing a comma or '}' after an object member."},
      {"not an object", "[]", "manifest is not valid: json: cannot unmarshal array into a manifest (object)"},
      {"text after the document", valid + " x",
       "manifest is not valid: syntax error at byte 87: The document root must not be followed by other values."},
      {"NUL after the document", valid + "\0"s,
       "manifest is not valid: syntax error at byte 86: The document root must not be followed by other values."},
      {"empty", "", "manifest is not valid: syntax error at byte 0: The document is empty."},
      {"broken gzip header", "\x1f\x8b\x07\x00\x00\x00\x00\x00\x00\xff"s, "gzip: unknown compression method"},
      {"gzip header cut short", "\x1f\x8b\x08", "gzip: unexpected end of data"},
      {"gzip cut short", GzipCompress(valid).substr(0, 30), "manifest is damaged: gzip: unexpected end of data"},
      {"gzip checksum wrong", badTrailer, "manifest is damaged: gzip: incorrect data check"},
      {"garbage after the gzip member", GzipCompress(valid) + "garbage",
       "manifest is damaged: gzip: incorrect header check"},
      {"damage outranks invalid JSON", GzipCompress("{").substr(0, 12),
       "manifest is damaged: gzip: unexpected end of data"},
      {"broken entry inside gzip", GzipCompress(WithEntries(R"(["a",1,2],[1,2])")),
       "manifest is not valid: bad grf entry [1,2]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseError(c.data), c.want) << c.name;
  }
}

// The text of a broken entry is read again from the inflated stream; make it straddle
// the decompressor's 256 KiB pieces.
TEST(ManifestRead, QuotesABrokenEntryAcrossInflatedPieces) {
  // The filler is 25 bytes an entry, so the loop ends at 261850. With the 72 bytes before the
  // entries, the bad entry starts at 261922 and runs for 1006 bytes to 262928, across the boundary
  // at 262144.
  std::string entries;
  while (entries.size() < 262144 - 300) entries += R"(["data\\filler.spr",1,2],)";
  const std::string bad = "[\"" + std::string(1000, 'x') + "\",1]";
  auto r = parseManifest(GzipCompress(WithEntries(entries + bad)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.message(), "manifest is not valid: bad grf entry " + bad);
}

// A manifest is outside input: however deep its arrays nest, reading it must end in a
// result, not in a stack overflow.
TEST(ManifestRead, DeepNestingNeitherCrashesNorHidesErrors) {
  // The first text closes its brackets under an unknown key, so it must be skipped and main_exe
  // after it still read. The second never closes them under "files", and must give a syntax error;
  // its byte position is left open.
  constexpr size_t kDepth = 1000000;
  const std::string open(kDepth, '['), close(kDepth, ']');
  auto r = parseManifest(R"({"format":1,"extra":)" + open + close + R"(,"main_exe":"G.exe"})");
  ASSERT_TRUE(r.ok()) << r.err.message();
  EXPECT_EQ(r.value->MainExe, "G.exe");
  EXPECT_EQ(ParseError(R"({"format":1,"files":)" + open).rfind("manifest is not valid: syntax error at byte ", 0), 0u);
}

const char* const kFullDocument =
    R"({"format":1,"name":"Velmar","client_version":"r42","created":"2024-05-01T10:00:00Z",
  "main_exe":"Game.exe","ignore":["*.log","save/"],"presence_only":["setup.ini"],
  "files":[
    {"path":"data.grf","size":123456,"sha256":"0a1b","grf":{"version":512,"entries":[
      ["data\\sprite\\a.spr",100,-1],["data\\\u003cb\u003e \u0026 c.txt",0,4294967295]]}},
    {"path":"Game.exe","size":5,"sha256":"ff00"}]})";

TEST(ManifestRead, FillsEveryField) {
  // The same text, plain and compressed, must fill the same fields; parseManifest gets no file
  // name, so it has to tell them apart by the bytes.
  for (const std::string& data : {std::string(kFullDocument), GzipCompress(kFullDocument)}) {
    auto r = parseManifest(data);
    ASSERT_TRUE(r.ok()) << r.err.message();
    const Manifest& m = *r.value;
    EXPECT_EQ(m.Format, 1);
    EXPECT_EQ(m.Name, "Velmar");
    EXPECT_EQ(m.ClientVersion, "r42");
    EXPECT_EQ(m.Created, "2024-05-01T10:00:00Z");
    EXPECT_EQ(m.MainExe, "Game.exe");
    EXPECT_EQ(m.Ignore, (std::vector<std::string>{"*.log", "save/"}));
    EXPECT_EQ(m.PresenceOnly, (std::vector<std::string>{"setup.ini"}));
    ASSERT_EQ(m.Files.size(), 2u);
    EXPECT_EQ(m.Files[0].Path, "data.grf");
    EXPECT_EQ(m.Files[0].Size, 123456);
    EXPECT_EQ(m.Files[0].SHA256, "0a1b");
    ASSERT_TRUE(m.Files[0].GRF);
    const MGRF& g = *m.Files[0].GRF;
    EXPECT_EQ(g.Version, 512u);
    ASSERT_EQ(g.Entries.size(), 2u);
    EXPECT_EQ(g.Entries[0].Name, "data\\sprite\\a.spr");
    EXPECT_EQ(g.Entries[0].Size, 100u);
    EXPECT_EQ(g.Entries[0].CRC, -1);
    EXPECT_EQ(g.Entries[1].Name, "data\\<b> & c.txt");
    // CRCs keep the number as written in 64 bits: this one is not folded into -1, nor the -1 above
    // into this one.
    EXPECT_EQ(g.Entries[1].CRC, 4294967295);
    EXPECT_EQ(m.Files[1].Path, "Game.exe");
    EXPECT_FALSE(m.Files[1].GRF) << "a file without a \"grf\" key has no content list";
  }
}

TEST(ManifestRead, ToleratesWhatItDoesNotKnow) {
  // One key in the first case starts with the long s, U+017F, which folds to a plain s. Matching
  // keys by ASCII case alone would miss it and leave Size at 0.
  struct Case {
    const char* name;
    std::string json;
  } cases[] = {
      {"keys in other letter case",
       R"({"FORMAT":1,"Main_Exe":"G.exe","FILES":[{"Path":"a.grf","ſize":7,"GRF":{"VERSION":512,"Entries":[["n",1,2]]}}]})"},
      {"unknown keys with nested values",
       R"({"format":1,"extra":{"a":[1,{"b":null,"files":[]}],"c":"x"},"main_exe":"G.exe","files":[
          {"path":"a.grf","more":[[["deep"]]],"size":7,"grf":{"note":{"entries":1},"version":512,
           "entries":[["n",1,2]]}}],"tail":true})"},
  };
  for (const Case& c : cases) {
    auto r = parseManifest(c.json);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.err.message();
    const Manifest& m = *r.value;
    EXPECT_EQ(m.MainExe, "G.exe") << c.name;
    // The unknown "extra" holds a "files" key and "note" holds an "entries" key. Neither may be
    // taken for the real list, which the counts of one here and below confirm.
    ASSERT_EQ(m.Files.size(), 1u) << c.name;
    EXPECT_EQ(m.Files[0].Size, 7) << c.name;
    ASSERT_TRUE(m.Files[0].GRF) << c.name;
    EXPECT_EQ(m.Files[0].GRF->Version, 512u) << c.name;
    ASSERT_EQ(m.Files[0].GRF->Entries.size(), 1u) << c.name;
    EXPECT_EQ(m.Files[0].GRF->Entries[0].Name, "n") << c.name;
  }
}

TEST(ManifestRead, NullLeavesFieldsEmpty) {
  auto r = parseManifest(
      R"({"format":1,"name":null,"ignore":null,"files":[{"path":"a.grf","size":null,"grf":null},
         {"path":"b.grf","grf":{"version":null,"entries":null}}]})");
  ASSERT_TRUE(r.ok()) << r.err.message();
  const Manifest& m = *r.value;
  EXPECT_EQ(m.Name, "");
  EXPECT_TRUE(m.Ignore.empty());
  ASSERT_EQ(m.Files.size(), 2u);
  EXPECT_EQ(m.Files[0].Size, 0);
  EXPECT_FALSE(m.Files[0].GRF) << "\"grf\": null means no content list";
  // A "grf" object creates a content list even when both of its members are null, unlike "grf":
  // null, which leaves the pointer empty.
  ASSERT_TRUE(m.Files[1].GRF);
  EXPECT_TRUE(m.Files[1].GRF->Entries.empty());
}

TEST(ManifestRead, GzipMembersInARowAreOneStream) {
  const std::string json = kFullDocument;
  // The cut falls inside the JSON, so neither half is valid alone and the members must be joined
  // before parsing.
  const size_t cut = json.size() / 2;
  auto r = parseManifest(GzipCompress(json.substr(0, cut)) + GzipCompress(json.substr(cut)));
  ASSERT_TRUE(r.ok()) << r.err.message();
  EXPECT_EQ(r.value->Files.size(), 2u);
}

// A manifest that uses every member, escapes included.
Manifest SampleManifest() {
  Manifest m;
  m.Format = 1;
  m.Name = "Velmar";
  m.ClientVersion = "r42 <beta> & co";
  m.Created = "2024-05-01T10:00:00Z";
  m.MainExe = "Velmar.exe";
  m.Ignore = {"*.log"};
  m.PresenceOnly = {"setup/<x>&y.ini"};
  MFile grf;
  grf.Path = "data.grf";
  grf.Size = 1234;
  grf.SHA256 = "ab";
  grf.GRF = std::make_unique<MGRF>();
  grf.GRF->Version = 512;
  grf.GRF->Add("data\\a<b>&c.spr", 100, -1);
  // This name needs every kind of escape an entry can have here: a quote, control characters with
  // and without a short form, and U+2028. The 0x7f byte and the Korean syllable are there to be
  // written unescaped.
  grf.GRF->Add("q\"\x01\x7f\t\n\b\f\r\xe2\x80\xa8/\xed\x95\x9c.txt", 0, 4294967295);
  // The content list is held by a unique_ptr, so the file is moved into the vector, not copied.
  m.Files.push_back(std::move(grf));
  MFile odd;
  odd.Path = "odd\xe2\x80\xa9\xff<&>.txt";
  odd.Size = 5;
  odd.SHA256 = "cd";
  m.Files.push_back(std::move(odd));
  return m;
}

const char* const kSampleBytes =
    R"({"format":1,"name":"Velmar","client_version":"r42 <beta> & co","created":"2024-05-01T10:00:00Z",)"
    R"("main_exe":"Velmar.exe","ignore":["*.log"],"presence_only":["setup/<x>&y.ini"],"files":[)"
    R"({"path":"data.grf","size":1234,"sha256":"ab","grf":{"version":512,"entries":[)"
    R"(["data\\a\u003cb\u003e\u0026c.spr",100,-1],)"
    "[\"q\\\"\\u0001\x7f\\t\\n\\b\\f\\r\\u2028/\xed\x95\x9c.txt\",0,4294967295]]}},"
    R"({"path":"odd\u2029\ufffd<&>.txt","size":5,"sha256":"cd"}]})"
    "\n";

TEST(ManifestWrite, WritesTheExactBytes) {
  testutil::ScratchDir dir;
  const std::string file = dir.Full("m.json");
  ASSERT_FALSE(saveManifest(SampleManifest(), file));
  EXPECT_EQ(testutil::ReadAll(file), kSampleBytes);

  // A nearly empty manifest shows which keys are optional: client_version, ignore and
  // presence_only vanish when empty, while name, created, main_exe and an empty entries array are
  // still written. Saving to the same path also has to replace the longer text already there.
  Manifest bare;
  bare.Format = 1;
  MFile empty;
  empty.GRF = std::make_unique<MGRF>();
  bare.Files.push_back(std::move(empty));
  ASSERT_FALSE(saveManifest(bare, file));
  EXPECT_EQ(testutil::ReadAll(file),
            R"({"format":1,"name":"","created":"","main_exe":"","files":[{"path":"","size":0,"sha256":"",)"
            R"("grf":{"version":0,"entries":[]}}]})"
            "\n");
}

TEST(ManifestWrite, CompressesWhenTheNameEndsInGzInAnyCase) {
  testutil::ScratchDir dir;
  // The last name has no ".json" part, so the ".gz" ending alone decides.
  for (const char* name : {"m.json.gz", "m.json.GZ", "m.Gz"}) {
    const std::string file = dir.Full(name);
    ASSERT_FALSE(saveManifest(SampleManifest(), file));
    const std::string data = testutil::ReadAll(file);
    ASSERT_GT(data.size(), 10u);
    EXPECT_EQ(data.substr(0, 2), "\x1f\x8b") << name;
    EXPECT_EQ(static_cast<unsigned char>(data[8]), 2) << name << ": header flags the highest level";
    EXPECT_EQ(Gunzip(data), kSampleBytes) << name;
  }
}

// A manifest of megabytes is compressed a piece at a time on the workers: still one gzip
// member, the same bytes whatever their number, and each piece primed with the text
// before it, so that it packs as tightly as one stream.
TEST(ManifestWrite, ALargeManifestPacksAlikeWhateverTheWorkers) {
  Manifest m;
  m.Format = 1;
  MFile& f = m.Files.emplace_back();
  f.Path = "data.grf";
  f.GRF = std::make_unique<MGRF>();
  // The text repeats every 300 names, about 12 KB: a piece that did not see the text
  // before it would pack its first stretch afresh.
  std::mt19937 noise(7);
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back(Sprintf("%08x%08x%08x", noise(), noise(), noise()));
  // Names are 24 hex digits, so an entry with its comma takes 39 bytes. 300 of them make 11700
  // bytes, well inside deflate's 32 KB window, and 120000 make 4680000, above the 4 MiB checked
  // below.
  for (int i = 0; i < 120000; ++i) f.GRF->Add(names[i % names.size()], 1234, 5678);
  testutil::ScratchDir dir;
  ASSERT_FALSE(saveManifest(m, dir.Full("m.json")));
  const std::string text = testutil::ReadAll(dir.Full("m.json"));
  ASSERT_GT(text.size(), size_t{4} << 20);
  const size_t oneStream = testutil::GzipCompress(text, 9).size();
  std::string first;
  for (int workers : {1, 2, 5}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers");
    const std::string file = dir.Full("m.json.gz");
    ASSERT_FALSE(saveManifest(m, file, WorkerPool(workers)));
    const std::string packed = testutil::ReadAll(file);
    // The output for one worker becomes the reference that the runs with two and five must match
    // byte for byte.
    if (first.empty()) first = packed;
    EXPECT_EQ(packed, first);
    EXPECT_EQ(Gunzip(packed), text);
    // Up to a tenth more than a single level 9 stream is allowed: 50000 bytes there would set the
    // limit at 55000. The multiplication comes first because 11 / 10 alone is 1 in integers.
    EXPECT_LT(packed.size(), oneStream * 11 / 10) << "one stream: " << oneStream;
  }
}

// An ASSERT that fails here ends only this function, not the test that called it. The size checks
// come before the loops so that an index can't run past the shorter list.
void ExpectSame(const Manifest& a, const Manifest& b) {
  EXPECT_EQ(a.Format, b.Format);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.ClientVersion, b.ClientVersion);
  EXPECT_EQ(a.Created, b.Created);
  EXPECT_EQ(a.MainExe, b.MainExe);
  EXPECT_EQ(a.Ignore, b.Ignore);
  EXPECT_EQ(a.PresenceOnly, b.PresenceOnly);
  ASSERT_EQ(a.Files.size(), b.Files.size());
  for (size_t i = 0; i < a.Files.size(); ++i) {
    const MFile& x = a.Files[i];
    const MFile& y = b.Files[i];
    EXPECT_EQ(x.Path, y.Path);
    EXPECT_EQ(x.Size, y.Size);
    EXPECT_EQ(x.SHA256, y.SHA256);
    // Negation turns each pointer into a yes or no, so this compares whether a content list is
    // present; the addresses of two separate manifests would differ.
    ASSERT_EQ(!x.GRF, !y.GRF) << x.Path;
    if (!x.GRF) continue;
    EXPECT_EQ(x.GRF->Version, y.GRF->Version);
    ASSERT_EQ(x.GRF->Entries.size(), y.GRF->Entries.size());
    for (size_t k = 0; k < x.GRF->Entries.size(); ++k) {
      EXPECT_EQ(x.GRF->Entries[k].Name, y.GRF->Entries[k].Name);
      EXPECT_EQ(x.GRF->Entries[k].Size, y.GRF->Entries[k].Size);
      EXPECT_EQ(x.GRF->Entries[k].CRC, y.GRF->Entries[k].CRC);
    }
  }
}

TEST(ManifestWrite, ReadsBackWhatItWrote) {
  testutil::ScratchDir dir;
  Manifest m = SampleManifest();
  m.Files[1].Path = "plain.txt";  // the one text that does not survive: invalid UTF-8
  for (const char* name : {"m.json", "m.json.gz"}) {
    const std::string file = dir.Full(name);
    ASSERT_FALSE(saveManifest(m, file));
    auto r = parseManifest(testutil::ReadAll(file));
    ASSERT_TRUE(r.ok()) << r.err.message();
    ExpectSame(*r.value, m);
  }
}

TEST(ManifestWrite, ReportsAFileThatCannotBeCreated) {
  testutil::ScratchDir dir;
  // The folder "missing" is never made, so this also fixes that saveManifest reports an absent
  // parent folder and does not create it.
  const std::string file = dir.Full("missing/m.json");
  Error err = saveManifest(SampleManifest(), file);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("write " + file + ": ", 0), 0u) << err.message();
}

TEST(MGRF, NamesStayPutThroughGrowthAndMoves) {
  MGRF g;
  std::vector<std::string> want;
  for (int i = 0; i < 20000; ++i) {
    // The padding runs from 0 to 36 characters, so names of many lengths meet the ends of the
    // storage chunks at different points.
    want.push_back("data\\texture\\" + std::to_string(i) + std::string(i % 37, 'x') + ".bmp");
    g.Add(want.back(), static_cast<uint32_t>(i), i - 1);
  }
  // At 3145728 bytes this name can't share a chunk with others, and the empty name after it covers
  // the opposite extreme. `want` gets the same additions in the same order, as the two lists are
  // compared by index.
  want.push_back(std::string(3 << 20, 'L'));  // longer than any chunk
  g.Add(want.back(), 1, 2);
  g.Add("", 0, 0);
  want.emplace_back();
  MGRF moved = std::move(g);
  MGRF assigned;
  // The target holds an entry of its own before the assignment. The count checked below, 20002,
  // shows that the old entry is replaced and not kept in front of the new ones.
  assigned.Add("old", 0, 0);
  assigned = std::move(moved);
  ASSERT_EQ(assigned.Entries.size(), want.size());
  // ASSERT stops at the first wrong name; if the storage were lost in a move, EXPECT could print
  // thousands of failures.
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(assigned.Entries[i].Name, want[i]) << i;
  EXPECT_EQ(assigned.Entries[5].Size, 5u);
  EXPECT_EQ(assigned.Entries[0].CRC, -1);
}

}  // namespace
}  // namespace velmar
