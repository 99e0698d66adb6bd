// The whole program against realistic and hostile clients: a check run changes nothing
// in the client folder but adds its report, the sample client's damages show as the
// findings players would see, and hostile archives and manifests end in findings
// within bounded memory and time.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "grf_writer.h"
#include "hostile_archives.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/format.h"
#include "util/path.h"
#include "util/text.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testutil::GrfWriter;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr auto kRunLimit = std::chrono::minutes(5);

fs::path FsPath(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

platform::ProcessResult Run(const std::string& exe, const std::vector<std::string>& args) {
  return platform::RunProcess(exe, args, {}, kRunLimit);
}

// The checker in text mode. On Linux it runs under an address-space limit, so that a
// reader trusting a size from a header fails the test instead of merely swapping (the
// sanitizers reserve far more address space than any limit allows).
platform::ProcessResult RunChecker(std::vector<std::string> args, int64_t limitMib) {
  args.insert(args.begin(), {"-text", "-no-pause", "-no-system"});
  if (platform::kWindows || kSanitized) return Run(VELMAR_CHECKER_EXE, args);
  args.insert(args.begin(), {Sprintf("--as=%d", limitMib << 20), "--", VELMAR_CHECKER_EXE});
  return Run("prlimit", args);
}

// The report of one check run, with "\n" line ends; the run must succeed.
std::string CheckAndRead(const std::vector<std::string>& args, int64_t limitMib, std::string* savedAt = nullptr) {
  platform::ProcessResult run = RunChecker(args, limitMib);
  EXPECT_FALSE(run.err) << run.err.message() << "\n" << run.output;
  const std::string saved = testutil::SavedReportPath(run.output);
  EXPECT_FALSE(saved.empty()) << run.output;
  if (savedAt) *savedAt = saved;
  return ReplaceAll(testutil::ReadAll(saved), "\r\n", "\n");
}

std::string Hex(const std::array<uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string ContentDigest(const fs::path& p) {
  platform::Sha256 sha;
  std::ifstream in(p, std::ios::binary);
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    sha.Update(buf.data(), static_cast<size_t>(in.gcount()));
  }
  return Hex(sha.Finish());
}

// Every entry below root by relative path: its type, modification time (unless left
// out) and, for files, size and the digest of the content.
std::map<std::string, std::string> TreeState(const std::string& root, bool withTimes = true) {
  std::map<std::string, std::string> state;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(FsPath(root), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    const fs::file_status st = fs::symlink_status(p, ec);
    const auto mtime = fs::last_write_time(p, ec).time_since_epoch().count();
    const std::u8string rel = p.lexically_relative(FsPath(root)).generic_u8string();
    std::string& line = state[std::string(rel.begin(), rel.end())];
    line = Sprintf("type %d", static_cast<int>(st.type()));
    if (withTimes) line += Sprintf(", modified %d", static_cast<int64_t>(mtime));
    if (fs::is_regular_file(st)) line += Sprintf(", %d bytes, sha256 %s", fs::file_size(p, ec), ContentDigest(p));
  }
  return state;
}

// What changed between two states, one line per entry.
std::vector<std::string> Changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [rel, was] : before) {
    const auto now = after.find(rel);
    if (now == after.end())
      out.push_back("removed " + rel);
    else if (now->second != was)
      out.push_back(Sprintf("changed %s: %s -> %s", rel, was, now->second));
  }
  for (const auto& [rel, is] : after) {
    if (!before.count(rel)) out.push_back("added " + rel);
  }
  return out;
}

void MustRun(const std::string& exe, const std::vector<std::string>& args) {
  platform::ProcessResult run = Run(exe, args);
  ASSERT_FALSE(run.err) << exe << ": " << run.err.message() << "\n" << run.output;
}

// A small sample client and its manifest, built once for the tests of this file.
class SampleClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new testutil::ScratchDir();
    MustRun(VELMAR_MAKE_SAMPLE_EXE, {"--size", "3M", "--seed", "5", "--out", Clean()});
    MustRun(VELMAR_CHECKER_EXE, {"-make-manifest", "-no-pause", "-o", Manifest(), Clean()});
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }
  static std::string Clean() { return work_->Full("clean"); }
  static std::string Manifest() { return work_->Full("velmar-manifest.json.gz"); }

  // A damaged copy of the clean client, made on first use.
  static std::string Damaged(const std::string& damages) {
    std::string out = work_->Full("damaged-" + damages);
    if (platform::Stat(out).ok()) return out;
    MustRun(VELMAR_MAKE_SAMPLE_EXE, {"--from", Clean(), "--damage", damages, "--seed", "5", "--out", out});
    return out;
  }

  static testutil::ScratchDir* work_;
};
testutil::ScratchDir* SampleClient::work_ = nullptr;

// Each way a player's client breaks, as the report shows it; an empty damage is the
// clean client. Every run must leave the folder exactly as it was, but for its report.
TEST_F(SampleClient, EveryDamageShowsInTheReportAndTheFolderStaysUntouched) {
  struct Case {
    std::string damage;
    std::vector<std::string> source;  // the manifest, or the deep check without one
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"", {"-manifest", Manifest()}, {"\nNo problems found.\n", "official files are correct."}},
      // Without a manifest nothing tells the game's own sound plug-in from a wrapper.
      {"",
       {"-offline"},
       {"WARNINGS (1):\n  [!] Mp3dec.asi found next to the game. ", "velmar.grf: GRF 0x200, ",
        "  deep check: every file inside unpacks correctly"}},
      {"missing-file", {"-manifest", Manifest()}, {"  [X] 1 official file(s) are MISSING: ", "MISSING files:\n"}},
      {"truncated-archive", {"-manifest", Manifest()}, {"  [X] rdata.grf: file table should start at byte "}},
      {"corrupt-entry",
       {"-manifest", Manifest()},
       {"  [X] velmar.grf does not match the official file: 0 missing inside, 0 different size, 0 different "
        "content, 1 damaged",
        "  damaged:\n    data\\", ": data is damaged: "}},
      {"corrupt-entry", {"-offline"}, {"  [X] velmar.grf: 1 file(s) inside are damaged", "  damaged files inside "}},
      {"repacked-archive",
       {"-manifest", Manifest()},
       {"\nNo problems found.\n", "velmar.grf: packed differently from the official file, but all "}},
      {"wrapper-dll",
       {"-manifest", Manifest()},
       {"  [!] Unofficial program files next to the game: D3DImm.dll, ddraw.dll. ", "    dgVoodoo.conf ("}},
      {"crash-log",
       {"-manifest", Manifest()},
       {"\nNo problems found.\n", "----- errorlog.txt (modified ", "Crash dump files (send the newest one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage + " " + c.source.front());
    const std::string folder = c.damage.empty() ? Clean() : Damaged(c.damage);
    const auto before = TreeState(folder);
    std::vector<std::string> args = c.source;
    args.push_back(folder);
    std::string saved;
    const std::string report = CheckAndRead(args, 256, &saved);
    for (const std::string& s : c.shown) EXPECT_TRUE(Contains(report, s)) << "missing: " << s << "\n" << report;

    EXPECT_EQ(path::Dir(saved), folder);
    EXPECT_EQ(Changes(before, TreeState(folder)), std::vector<std::string>{"added " + path::Base(saved)});
    platform::RemoveFile(saved);
  }
}

TEST_F(SampleClient, SameSizeAndSeedGiveTheSameBytes) {
  const std::string again = work_->Full("again");
  MustRun(VELMAR_MAKE_SAMPLE_EXE, {"--size", "3M", "--seed", "5", "--out", again});
  EXPECT_EQ(TreeState(again, false), TreeState(Clean(), false));
  const std::string other = work_->Full("other seed");
  MustRun(VELMAR_MAKE_SAMPLE_EXE, {"--size", "3M", "--seed", "6", "--out", other});
  EXPECT_NE(TreeState(other, false)["data.grf"], TreeState(Clean(), false)["data.grf"]);
}

// ---- Hostile archives and manifests --------------------------------------------

TEST(Robustness, HostileArchivesEndInFindingsWithinBoundedMemory) {
  testutil::ScratchDir client;
  client.Write("Velmar.exe", "MZ");
  client.Write("DATA.INI", "[Data]\r\n0=sizes-at-the-limits.grf\r\n");
  const std::vector<testutil::HostileArchive> cases = testutil::HostileArchives();
  for (const testutil::HostileArchive& c : cases) {
    GrfWriter w;
    c.build(w);
    client.Write(c.file, w.Build());
  }
  const std::string report = CheckAndRead({"-offline", client.path()}, 192);
  for (const testutil::HostileArchive& c : cases) {
    for (const std::string& s : c.findings) EXPECT_TRUE(Contains(report, s)) << c.file << ": missing " << s;
  }
  if (::testing::Test::HasFailure()) ADD_FAILURE() << report;
}

// An archive of a million tiny entries, and a manifest that lists them all with a few
// differences and adds paths and sizes at the limits of its fields.
TEST(Robustness, AMillionEntriesAndAHostileManifest) {
  constexpr int kEntries = 1000000;
  testutil::ScratchDir client, elsewhere;
  client.Write("Velmar.exe", "MZ");
  GrfWriter w;
  const std::string stored = testutil::ZlibCompress("x");
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("x"), 1));
  std::string entries;
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = Sprintf("data\\texture\\%07d.bmp", i);
    w.AddStored(name, stored, 1);
    // Ten entries with another checksum, one with another size at the limit.
    const int64_t listedCrc = i % 100000 == 7 ? (crc + 1) & 0xFFFFFFFF : crc;
    const uint32_t listedSize = i == 3 ? 0xFFFFFFFF : 1;
    entries += Sprintf("[\"data\\\\texture\\\\%07d.bmp\",%d,%d],", i, listedSize, listedCrc);
  }
  entries += "[\"data\\\\없는파일.txt\",4294967295,4294967295]";
  client.Write("million.grf", w.Build());
  std::string deepPath;
  for (int i = 0; i < 1000; ++i) deepPath += "a/";
  const std::string manifest =
      "{\"format\":1,\"name\":\"Velmar\",\"created\":\"2026-01-01T00:00:00Z\",\"main_exe\":\"Velmar.exe\",\"files\":["
      "{\"path\":\"million.grf\",\"size\":1,\"sha256\":\"" +
      std::string(64, '0') + "\",\"grf\":{\"version\":512,\"entries\":[" + entries +
      "]}},"
      "{\"path\":\"" +
      deepPath +
      "x.txt\",\"size\":9223372036854775807,\"sha256\":\"\"},"
      "{\"path\":\"Velmar.exe\",\"size\":2,\"sha256\":\"" +
      std::string(64, 'f') + "\"}]}";
  const std::string manifestFile = elsewhere.Write("velmar-manifest.json", manifest);

  const auto start = std::chrono::steady_clock::now();
  const std::string report = CheckAndRead({"-manifest", manifestFile, client.path()}, 1024);
  const std::string expected[] = {
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line of the report, split
      "  [X] million.grf does not match the official file: 1 missing inside, 1 different size, 10 different "
      "content, 0 damaged",
      "million.grf (yours ",
      ", 1000000 files inside, 0 extra):\n",
      "  different content:\n    data\\texture\\0000007.bmp\n",
      "    data\\texture\\0000003.bmp (yours 1 bytes, official 4294967295)\n",
      "  missing inside:\n    data\\없는파일.txt\n",
      // The 2,005-character path is cut where the line shows it.
      "  [X] 1 official file(s) are MISSING: " + deepPath.substr(0, 1000) + "...(cut, ",
      "Velmar.exe: same size but different content",
  };
  for (const std::string& s : expected) EXPECT_TRUE(Contains(report, s)) << "missing: " << s;
  if (::testing::Test::HasFailure()) ADD_FAILURE() << report.substr(0, 20000);
  std::printf("a million entries checked in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace
}  // namespace velmar
