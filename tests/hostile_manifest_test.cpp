// Manifests made to exhaust the reader: every bound at and just past its value, the
// bombs that once took gigabytes (each now ends in a report line within a memory limit),
// a download that would unpack past its time limit, and the manifest builder's hostile
// reference folders.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "grf_writer.h"
#include "loopback_server.h"
#include "manifest.h"
#include "manifest_sources.h"
#include "platform/platform.h"
#include "scan.h"
#include "scan_build.h"
#include "test_util.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar {
namespace {

// The memory-limited runs of the checker (HostileManifest) stay out of the ThreadSanitizer
// run, whose checker needs far more address space than their limit; the loopback server
// of their downloaded case starts a thread all the same.
VELMAR_THREADED_SUITES(HostileBuilder, HostileDownload);

using namespace std::chrono_literals;
using testutil::GzipCompress;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A gzip of `head`, then `mib` MiB of the byte c, then `tail`: members that follow each
// other read as one text, so gigabytes take a few MB and no time to make.
std::string Bomb(std::string_view head, char c, int mib, std::string_view tail) {
  const std::string mebibyte = GzipCompress(std::string(size_t{1} << 20, c), Z_BEST_COMPRESSION);
  std::string out = GzipCompress(head, Z_BEST_COMPRESSION);
  out.reserve(out.size() + mebibyte.size() * static_cast<size_t>(mib) + 64);
  for (int i = 0; i < mib; ++i) out += mebibyte;
  return out + GzipCompress(tail, Z_BEST_COMPRESSION);
}

std::string Repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A list of n JSON values made by `item`, comma-separated.
std::string List(size_t n, const std::function<std::string(size_t)>& item) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i > 0 ? "," : "") + item(i);
  return out;
}

// ---- Each bound at and just past its value --------------------------------------

struct BoundCase {
  const char* name;
  std::function<void(ManifestBounds&)> set;  // a small bound, so the texts stay small
  size_t bound;
  std::function<std::string(size_t)> text;  // the manifest with n of the bounded thing
  std::string refusal;                      // the start of the message just past the bound
};

std::vector<BoundCase> BoundCases() {
  return {
      {"string", [](ManifestBounds& b) { b.StringBytes = 100; }, 100,
       [](size_t n) { return R"({"format":1,"name":")" + std::string(n, 'x') + R"("})"; },
       "manifest is not valid: a string longer than 100 bytes at byte "},
      {"member name", [](ManifestBounds& b) { b.StringBytes = 100; }, 100,
       [](size_t n) { return R"({"format":1,")" + std::string(n, 'k') + R"(":0})"; },
       "manifest is not valid: a string longer than 100 bytes at byte "},
      // The manifest's own object is the first level.
      {"nesting", [](ManifestBounds& b) { b.Depth = 8; }, 8,
       [](size_t n) { return R"({"format":1,"x":)" + std::string(n - 1, '[') + std::string(n - 1, ']') + "}"; },
       "manifest is not valid: nesting deeper than 8 levels at byte "},
      {"files", [](ManifestBounds& b) { b.Files = 3; }, 3,
       [](size_t n) {
         return R"({"format":1,"files":[)" + List(n, [](size_t i) { return Sprintf(R"({"path":"f%d"})", i); }) + "]}";
       },
       "manifest is not valid: more than 3 files"},
      // Counted over all archives together.
      {"archive entries", [](ManifestBounds& b) { b.Entries = 5; }, 5,
       [](size_t n) {
         auto archive = [](const char* path, size_t entries) {
           return Sprintf(R"({"path":"%s","grf":{"version":512,"entries":[%s]}})", path,
                          List(entries, [](size_t i) { return Sprintf(R"(["e%d",1,2])", i); }));
         };
         return R"({"format":1,"files":[)" + archive("a.grf", 2) + "," + archive("b.grf", n - 2) + "]}";
       },
       "manifest is not valid: more than 5 archive entries"},
      {"patterns", [](ManifestBounds& b) { b.Patterns = 4; }, 4,
       [](size_t n) {
         auto patterns = [](size_t k) { return List(k, [](size_t i) { return Sprintf(R"("p%d/*")", i); }); };
         return R"({"format":1,"ignore":[)" + patterns(1) + R"(],"presence_only":[)" + patterns(n - 1) + "]}";
       },
       "manifest is not valid: more than 4 \"ignore\" and \"presence_only\" patterns"},
      // White space after the document is text too.
      {"unpacked text", [](ManifestBounds& b) { b.TextBytes = 4096; }, 4096,
       [](size_t n) { return R"({"format":1})" + std::string(n - 12, ' '); },
       "manifest is too large: its JSON text is longer than 4 KiB"},
  };
}

TEST(HostileManifest, EachBoundHoldsAtItsValueAndRefusesPastIt) {
  for (const BoundCase& c : BoundCases()) {
    ManifestBounds bounds;
    c.set(bounds);
    for (bool gzip : {false, true}) {
      auto read = [&](size_t n) {
        const std::string text = c.text(n);
        return parseManifest(gzip ? GzipCompress(text) : text, bounds);
      };
      const std::string name = std::string(c.name) + (gzip ? " (gzip)" : " (plain)");
      Result<std::unique_ptr<Manifest>> at = read(c.bound);
      EXPECT_TRUE(at.ok()) << name << ": " << at.err.message();
      Result<std::unique_ptr<Manifest>> past = read(c.bound + 1);
      ASSERT_FALSE(past.ok()) << name;
      EXPECT_TRUE(StartsWith(past.err.message(), c.refusal)) << name << ": " << past.err.message();
    }
  }
}

TEST(HostileManifest, ABadEntryIsQuotedOnlyUpToTheStringBound) {
  ManifestBounds bounds;
  bounds.StringBytes = 64;
  const std::string text =
      R"({"format":1,"files":[{"path":"a.grf","grf":{"entries":[[)" + Repeat("1,", 1000) + R"(1]]}}]})";
  Result<std::unique_ptr<Manifest>> r = parseManifest(text, bounds);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.message(), "manifest is not valid: bad grf entry [" + Repeat("1,", 31) + "1...");
}

TEST(HostileManifest, UnpackingStopsAtTheDeadline) {
  ManifestBounds bounds;
  bounds.Deadline = std::chrono::steady_clock::now();
  bounds.TimeLimit = 180s;
  Result<std::unique_ptr<Manifest>> r = parseManifest(GzipCompress(R"({"format":1})"), bounds);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.message(), "manifest could not be unpacked within the download's time limit of 180 s");
}

// A manifest file is read no further than a download: larger is refused, whatever it is.
TEST(HostileManifest, AFileIsReadUpToTheDownloadLimit) {
  testutil::ScratchDir dir;
  const std::string manifest = R"({"format":1})";
  platform::HttpLimits limits;
  limits.maxBody = static_cast<int64_t>(manifest.size()) + 10;
  const std::string at = dir.Write("at.json", manifest + std::string(10, ' '));
  const std::string past = dir.Write("past.json", manifest + std::string(11, ' '));
  Result<std::unique_ptr<Manifest>> r = loadManifest(at, limits);
  EXPECT_TRUE(r.ok()) << r.err.message();
  r = loadManifest(past, limits);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.message(), "read " + past + ": the file is larger than 22 bytes, too large for a manifest");
}

// ---- The download ----------------------------------------------------------------

// The answer comes 1.2 s into a limit of 1.5 s: the 4 GiB of white space that 4 MB
// inflate to cannot be unpacked in what is left, so the time limit, which began with the
// download, ends the unpacking (or, on a machine too busy to fetch 4 MB in time, the
// download), soon after it runs out either way.
TEST(HostileDownload, UnpackingCountsAgainstTheDownloadsTimeLimit) {
  testutil::LoopbackServer server(Bomb(R"({"format":1})", ' ', 4 << 10, ""));
  platform::HttpLimits limits;
  limits.totalTime = 1500ms;
  ManifestBounds bounds;
  bounds.TextBytes = int64_t{1} << 40;
  const auto start = std::chrono::steady_clock::now();
  Result<std::unique_ptr<Manifest>> r = loadManifest(server.Url("/late"), limits, {}, bounds);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  const std::string msg = r.err.message();
  EXPECT_TRUE(msg == "manifest could not be unpacked within the download's time limit of 1.5 s" ||
              Contains(msg, "timed out") || Contains(msg, "deadline exceeded"))
      << msg;
  EXPECT_LT(took, 3s) << "unpacking went on past the time limit: " << msg;
}

// ---- The whole program under a memory limit ---------------------------------------

// The report of the checker in text mode; on Linux under an address-space limit (the
// sanitizers reserve more address space than any limit allows).
std::string ReportOf(const std::vector<std::string>& options, const std::string& client, int64_t limitMiB) {
  std::vector<std::string> args = {"-text", "-no-pause", "-no-system"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(client);
  std::string exe = VELMAR_CHECKER_EXE;
  if (!platform::kWindows && !kSanitized) {
    args.insert(args.begin(), {Sprintf("--as=%d", limitMiB << 20), "--", exe});
    exe = "prlimit";
  }
  platform::ProcessResult run = platform::RunProcess(exe, args, {}, std::chrono::minutes(2));
  EXPECT_FALSE(run.err) << run.err.message() << "\n" << run.output;
  const std::string saved = testutil::SavedReportPath(run.output);
  if (saved.empty()) return "no report: " + run.output;
  return ReplaceAll(testutil::ReadAll(saved), "\r\n", "\n");
}

// The report's "Reference:" line.
std::string ReferenceLine(const std::vector<std::string>& options, const std::string& client, int64_t limitMiB) {
  for (std::string_view line : Split(ReportOf(options, client, limitMiB), '\n')) {
    if (StartsWith(line, "Reference:")) return std::string(line);
  }
  return "no reference line";
}

// Each of these took gigabytes (or never ended) before the reader kept its bounds.
TEST(HostileManifest, BombsEndInAReportWithinAMemoryLimit) {
  testutil::ScratchDir client, elsewhere;
  client.Write("Velmar.exe", "MZ");
  struct Case {
    const char* name;
    std::string manifest;  // gzip
    std::string reason;    // how the Reference line's reason starts
  } cases[] = {
      {"a 3 GiB string", Bomb(R"({"format":1,"name":")", 'x', 3 << 10, R"("})"),
       "manifest is not valid: a string longer than 1 MiB at byte "},
      {"500 million '['", Bomb("", '[', 477, ""), "manifest is not valid: nesting deeper than 1048576 levels at byte "},
      {"2 GiB of white space", Bomb(R"({"format":1})", ' ', 2 << 10, ""),
       "manifest is too large: its JSON text is longer than 1 GiB"},
  };
  for (const Case& c : cases) {
    const std::string file = elsewhere.Write("velmar-manifest.json.gz", c.manifest);
    const std::string line = ReferenceLine({"-manifest", file}, client.path(), 256);
    EXPECT_TRUE(StartsWith(line, "Reference:     none (" + c.reason)) << c.name << ": " << line;
  }
  // The same white space served by the loopback server.
  testutil::LoopbackServer server(cases[2].manifest);
  const std::string line = ReferenceLine({"-manifest", server.Url("/manifest")}, client.path(), 256);
  EXPECT_TRUE(StartsWith(line, "Reference:     none (" + cases[2].reason)) << "downloaded: " << line;
}

// A device under the manifest's name is never read to its end.
TEST(HostileManifest, ADeviceUnderTheManifestNameEndsInAReport) {
  if (platform::kWindows) GTEST_SKIP() << "no /dev/zero";
  testutil::ScratchDir client;
  client.Write("Velmar.exe", "MZ");
  ASSERT_TRUE(testutil::MakeSymlink("/dev/zero", client.Full("velmar-manifest.json")));
  const std::string line = ReferenceLine({"-offline"}, client.path(), 1536);
  EXPECT_TRUE(StartsWith(line, "Reference:     none (")) << line;
  EXPECT_TRUE(Contains(line, "velmar-manifest.json")) << line;
}

// Two files whose names differ only in letter case are both named, each with its own
// size; the one the scan compared (the later in byte order) is the one the report lines name.
TEST(HostileManifest, CaseTwinsAreNamedEachWithItsOwnSize) {
  if (platform::kWindows) GTEST_SKIP() << "Windows keeps one file per name";
  testutil::ScratchDir client;
  client.Write("Velmar.exe", "MZ");
  client.Write("VELMAR.EXE", "MZ and more");
  client.Write("readme.txt", "r");
  client.Write("README.TXT", "RRRR");
  const std::string report = ReportOf({"-offline"}, client.path(), 1024);
  for (const char* line : {
           "readme.txt (1 bytes) and README.TXT (4 bytes) differ only in letter case: Windows keeps one file per "
           "name, so the game may read either - keep the right one and remove the other",
           "Velmar.exe (2 bytes) and VELMAR.EXE (11 bytes) differ only in letter case",
           "Velmar.exe: 2 bytes",
       }) {
    EXPECT_TRUE(Contains(report, line)) << line << "\n" << report;
  }
  EXPECT_FALSE(Contains(report, "VELMAR.EXE: 2 bytes")) << report;
  EXPECT_FALSE(Contains(report, "Velmar.exe: 11 bytes")) << report;
}

// ---- The manifest builder ---------------------------------------------------------

struct Built {
  Error err;
  std::string console;
};

Built Build(const std::string& root, const std::string& out) {
  testutil::RecordingReporter quiet;
  makeOptions o;
  o.Root = root;
  o.Out = out;
  o.MainExe = "Velmar.exe";
  Built b;
  b.err = makeManifest(o, [&b](const std::string& line) { b.console += line + "\n"; });
  return b;
}

std::unique_ptr<Manifest> Read(const std::string& file) {
  Result<std::unique_ptr<Manifest>> r = parseManifest(testutil::ReadAll(file));
  EXPECT_TRUE(r.ok()) << r.err.message();
  return r.ok() ? std::move(r.value) : std::make_unique<Manifest>();
}

std::vector<std::string> Paths(const Manifest& m) {
  std::vector<std::string> out;
  for (const MFile& f : m.Files) out.push_back(f.Path);
  return out;
}

// The output is a new file renamed over the name: a link standing there is replaced,
// and the file it points at keeps its content.
TEST(HostileBuilder, ALinkUnderTheOutputNameIsReplacedNotWrittenThrough) {
  testutil::ScratchDir d;
  d.Write("client/Velmar.exe", "exe");
  const std::string victim = d.Write("victim.txt", "keep me");
  // The default name, relative to the working folder, and a named one.
  const testutil::ScopedWorkingDir inScratch(d.path());
  for (const char* name : {"velmar-manifest.json.gz", "named.json"}) {
    const std::string out = StartsWith(name, "velmar") ? std::string(name) : d.Full(name);
    if (!testutil::MakeSymlink(victim, d.Full(name))) GTEST_SKIP() << "this user may not make links";
    Built b = Build(d.Full("client"), out);
    ASSERT_FALSE(b.err) << name << ": " << b.err.message();
    EXPECT_EQ(testutil::ReadAll(victim), "keep me") << name;
    Result<platform::FileInfo> info = platform::Lstat(d.Full(name));
    ASSERT_TRUE(info.ok()) << name;
    EXPECT_EQ(info.value.type, platform::FileType::kRegular) << name;
    EXPECT_EQ(Paths(*Read(d.Full(name))), std::vector<std::string>{"Velmar.exe"}) << name;
  }
  // Nothing is left beside it.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(d.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"client", "named.json", "velmar-manifest.json.gz", "victim.txt"}));
}

// Links and other entries that are not regular files are named, and left out.
TEST(HostileBuilder, OddEntriesAreNamedInWarningsAndLeftOut) {
  if (platform::kWindows) GTEST_SKIP() << "no FIFOs; Windows links are tried by the link test";
  testutil::ScratchDir d;
  d.Write("client/Velmar.exe", "exe");
  const std::string outside = d.Write("outside.txt", "not the client's");
  ASSERT_TRUE(testutil::MakeSymlink(outside, d.Full("client/linked.txt")));
  d.MakeDir("client/data");
  ASSERT_TRUE(testutil::MakeSymlink(d.Full("nowhere"), d.Full("client/data/dangling.grf")));
  ASSERT_FALSE(platform::RunProcess("mkfifo", {d.Full("client/data/pipe")}, {}, std::chrono::seconds(20)).err);
  Built b = Build(d.Full("client"), d.Full("out.json"));
  ASSERT_FALSE(b.err) << b.err.message();
  for (const char* line : {"  WARNING: left out, not a regular file: linked.txt (a symbolic link)\n",
                           "  WARNING: left out, not a regular file: data/dangling.grf (a symbolic link)\n",
                           "  WARNING: left out, not a regular file: data/pipe (not a regular file)\n"}) {
    EXPECT_TRUE(Contains(b.console, line)) << line << "\n" << b.console;
  }
  EXPECT_EQ(Paths(*Read(d.Full("out.json"))), std::vector<std::string>{"Velmar.exe"});
}

// A Windows client unpacked on Linux keeps its Korean names as CP949 bytes: the manifest
// names them as Windows shows them, and a check of the same folder finds them.
TEST(HostileBuilder, CodePageNamesRoundTripAndUndecodableOnesStopTheBuild) {
  if (platform::kWindows) GTEST_SKIP() << "Windows names are always Unicode";
  testutil::ScratchDir d;
  d.Write("client/Velmar.exe", "exe");
  // 데이터/가.txt in CP949 bytes, written by their bytes.
  const std::string folder = d.Full("client/\xb5\xa5\xc0\xcc\xc5\xcd");
  std::filesystem::create_directory(std::filesystem::path(folder));
  std::ofstream(std::filesystem::path(folder + "/\xb0\xa1.txt"), std::ios::binary) << "ga";
  Built b = Build(d.Full("client"), d.Full("out.json"));
  ASSERT_FALSE(b.err) << b.err.message();
  EXPECT_EQ(Paths(*Read(d.Full("out.json"))), (std::vector<std::string>{"Velmar.exe", "데이터/가.txt"}));

  const std::string report = ReportOf({"-manifest", d.Full("out.json")}, d.Full("client"), 1024);
  EXPECT_TRUE(Contains(report, "2 of 2 official files are correct.")) << report;
  EXPECT_FALSE(Contains(report, "MISSING")) << report;

  // 0xFF starts no CP949 character.
  std::ofstream(std::filesystem::path(d.Full("client/bad\xff.txt")), std::ios::binary) << "x";
  b = Build(d.Full("client"), d.Full("out2.json"));
  EXPECT_EQ(b.err.message(),
            "the file name of bad\xff.txt is neither UTF-8 nor the game's code page (CP949), so the manifest cannot "
            "name it - rename the file");
  EXPECT_FALSE(platform::Stat(d.Full("out2.json")).ok());
}

// A size and a digest that disagree could never match: a file that changes while it is
// hashed is hashed again, and refused when it keeps changing.
TEST(HostileBuilder, AFileChangingWhileHashedIsHashedAgainOrRefused) {
  testutil::ScratchDir d;
  d.Write("client/Velmar.exe", "exe");
  // Written "in the future": hashed again, and found steady.
  const std::string later = d.Write("client/later.dat", "steady");
  testutil::SetModified(later, platform::Clock::now() + std::chrono::hours(1));
  Built b = Build(d.Full("client"), d.Full("out.json"));
  ASSERT_FALSE(b.err) << b.err.message();
  const std::unique_ptr<Manifest> m = Read(d.Full("out.json"));
  ASSERT_EQ(Paths(*m), (std::vector<std::string>{"later.dat", "Velmar.exe"}));
  EXPECT_EQ(m->Files[0].Size, 6);

  // Grows all the time: each pass reads more than the size it began with.
  const std::string growing = d.Write("client/growing.dat", std::string(32 << 20, 'g'));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::ofstream out(std::filesystem::path(growing), std::ios::binary | std::ios::app);
    while (!stop) {
      out << "more" << std::flush;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  b = Build(d.Full("client"), d.Full("out2.json"));
  stop = true;
  writer.join();
  if (b.err) {
    EXPECT_EQ(b.err.message(),
              "growing.dat: the file kept changing while it was hashed (3 tries) - stop whatever writes to it, then "
              "build the manifest again");
    EXPECT_FALSE(platform::Stat(d.Full("out2.json")).ok());
    return;
  }
  // A machine too busy to run the writer may let a pass find the file steady: then the
  // size and the digest stored are of the same bytes, the file's start.
  const std::unique_ptr<Manifest> built = Read(d.Full("out2.json"));
  const MFile& f = built->Files.at(0);
  ASSERT_EQ(f.Path, "growing.dat");
  const std::string content = testutil::ReadAll(growing);
  ASSERT_LE(f.Size, static_cast<int64_t>(content.size()));
  platform::Sha256 sha;
  sha.Update(content.data(), static_cast<size_t>(f.Size));
  std::string hex;
  for (uint8_t byte : sha.Finish()) hex += Sprintf("%02x", byte);
  EXPECT_EQ(f.SHA256, hex) << "size and digest disagree";
}

}  // namespace
}  // namespace velmar
