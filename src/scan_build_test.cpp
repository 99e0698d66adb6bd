/*
 * Runs makeManifest on small client folders and checks what it leaves behind: the returned error,
 * the lines it said and the manifest file. Each test writes its files into a scratch folder, takes
 * its settings from options() and hands them to build(), which gathers the three results into one
 * value. The manifest is read back through parseManifest, so most checks hold whatever its layout
 * on disk; the compression test looks at the raw bytes as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "grf_writer.h"
#include "manifest_sources.h"
#include "platform/platform.h"
#include "scan.h"
#include "scan_build.h"
#include "test_util.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar {
namespace {

using testutil::RecordingReporter;
using testutil::ScratchDir;
using Lines = std::vector<std::string>;

struct built {
  Error err;
  std::string console;
  std::unique_ptr<Manifest> manifest;  // null when nothing was written
};

// Builds with the console lines and the progress recorded instead of printed.
built build(const makeOptions& o) {
  // Not read afterwards: the progress goes to it only while it is alive, so it has to be made
  // before makeManifest runs.
  RecordingReporter rec;
  built b;
  b.err = makeManifest(o, [&b](const std::string& line) { b.console += line + "\n"; });
  // Looked for whatever b.err says, so a failed build that still left an output file shows up as a
  // manifest that is not null.
  if (platform::Stat(o.Out).ok()) {
    auto parsed = parseManifest(testutil::ReadAll(o.Out));
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so cannot stand in
    // a function that returns one.
    EXPECT_TRUE(parsed.ok()) << parsed.err.message();
    b.manifest = std::move(parsed.value);
  }
  return b;
}

// Sets only what every test needs. The rest keeps the defaults of makeOptions: no label, no
// patterns, and checksums of the archive contents switched on.
makeOptions options(const ScratchDir& d, const std::string& out) {
  makeOptions o;
  o.Root = d.Full("client");
  o.Out = out;
  o.MainExe = "Velmar.exe";
  return o;
}

// The two contents differ in length, 5 and 6 bytes, so a size check also tells which entry was
// found.
std::string smallArchive() {
  testutil::GrfWriter w;
  w.AddFile("data\\a.txt", "hello");
  w.AddFile("data\\b.txt", "world!");
  return w.Build();
}

// Keeps the manifest's own order, so comparing the result checks the sorting too.
Lines paths(const Manifest& m) {
  Lines out;
  for (const MFile& f : m.Files) out.push_back(f.Path);
  return out;
}

// Drops empty pieces, such as the one after the final newline, so that back() is the last line
// said.
Lines consoleLines(const std::string& console) {
  Lines out;
  for (const auto& l : Split(console, '\n')) {
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

// Five files are written and three are expected. The savedata file and the old manifest at the
// output path stay out although no ignore pattern is given.
TEST(MakeManifest, ListsEveryFileSortedWithDigestsAndArchiveContents) {
  ScratchDir d;
  const std::string archive = smallArchive();
  d.Write("client/Velmar.exe", "exe");
  d.Write("client/Data.grf", archive);
  d.Write("client/System/b.lub", "lub");
  d.Write("client/savedata/opt.lua", "the player's own");
  d.Write("client/velmar-manifest.json.gz", "an older manifest");
  // Built into the client folder itself under the default name.
  const built b = build(options(d, d.Full("client/velmar-manifest.json.gz")));
  ASSERT_FALSE(b.err) << b.err.message();
  ASSERT_TRUE(b.manifest);
  const Manifest& m = *b.manifest;
  EXPECT_EQ(m.Format, 1);
  EXPECT_EQ(m.Name, "Velmar");
  EXPECT_EQ(m.MainExe, "Velmar.exe");
  EXPECT_EQ(m.ClientVersion, "");
  EXPECT_TRUE(m.Ignore.empty());
  EXPECT_TRUE(m.PresenceOnly.empty());
  EXPECT_TRUE(std::regex_match(m.Created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << m.Created;
  // Has to be an ASSERT: the checks below index Files by position and rely on there being three.
  ASSERT_EQ(paths(m), (Lines{"Data.grf", "System/b.lub", "Velmar.exe"}));
  EXPECT_EQ(m.Files[0].Size, static_cast<int64_t>(archive.size()));
  RecordingReporter quiet;
  EXPECT_EQ(m.Files[0].SHA256, hashFile(localFile{"Data.grf", d.Full("client/Data.grf"), 0}).value);
  ASSERT_TRUE(m.Files[0].GRF);
  ASSERT_EQ(m.Files[0].GRF->Entries.size(), 2u);
  EXPECT_EQ(m.Files[0].GRF->Entries[1].Name, "data\\b.txt");
  EXPECT_EQ(m.Files[0].GRF->Entries[1].Size, 6u);
  // An entry without a checksum holds -1, so this shows that the contents were really read by
  // default.
  EXPECT_GE(m.Files[0].GRF->Entries[1].CRC, 0);
  EXPECT_EQ(m.Files[2].Size, 3);
  // A literal digest, so this check does not lean on hashFile as the archive's does.
  EXPECT_EQ(m.Files[2].SHA256, "9095bdb859308b62acf04036ffd4adfe366d7f737d276eb6c46ae434f3816c9b");
  EXPECT_FALSE(m.Files[1].GRF);
  EXPECT_FALSE(m.Files[2].GRF);

  const Lines console = consoleLines(b.console);
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console.back(), "  3 files, 0.0 MB");
  EXPECT_FALSE(Contains(b.console, "WARNING")) << b.console;
}

TEST(MakeManifest, StoresTheOptionsGiven) {
  ScratchDir d;
  d.Write("client/Velmar.exe", "exe");
  d.Write("client/readme.txt", "r");
  d.Write("client/notes/a.dat", "n");
  d.Write("client/Data.grf", smallArchive());
  makeOptions o = options(d, d.Full("out.json"));
  o.Label = "2024-05";
  o.Ignore = {"*.txt", "notes/**"};
  o.PresenceOnly = {"savedata/**"};
  o.ContentCRC = false;
  const built b = build(o);
  ASSERT_FALSE(b.err) << b.err.message();
  ASSERT_TRUE(b.manifest);
  EXPECT_EQ(b.manifest->ClientVersion, "2024-05");
  EXPECT_EQ(b.manifest->Ignore, o.Ignore);
  EXPECT_EQ(b.manifest->PresenceOnly, o.PresenceOnly);
  ASSERT_EQ(paths(*b.manifest), (Lines{"Data.grf", "Velmar.exe"}));
  ASSERT_TRUE(b.manifest->Files[0].GRF);
  ASSERT_EQ(b.manifest->Files[0].GRF->Entries.size(), 2u);
  // Switching the content checksums off keeps the entries in the list; only their CRC becomes -1.
  for (const MEntry& e : b.manifest->Files[0].GRF->Entries) EXPECT_EQ(e.CRC, -1);
}

// The upper-case name shows that the ending is compared without regard to letter case.
TEST(MakeManifest, CompressionFollowsTheOutputName) {
  struct Case {
    const char* name;
    bool gzip;
  } cases[] = {{"out.JSON.GZ", true}, {"out.json", false}};
  for (const auto& c : cases) {
    ScratchDir d;
    d.Write("client/Velmar.exe", "exe");
    const built b = build(options(d, d.Full(c.name)));
    ASSERT_FALSE(b.err) << b.err.message();
    const std::string bytes = testutil::ReadAll(d.Full(c.name));
    ASSERT_GE(bytes.size(), 2u);
    // A gzip stream starts with the bytes 1F 8B, while plain JSON starts with its opening brace.
    EXPECT_EQ(StartsWith(bytes, "\x1F\x8B"), c.gzip) << c.name;
    EXPECT_EQ(StartsWith(bytes, "{"), !c.gzip) << c.name;
    if (!c.gzip) {
      // Without -label, -ignore and -presence-only their keys are left out.
      for (const char* key : {"\"client_version\"", "\"ignore\"", "\"presence_only\""}) {
        EXPECT_FALSE(Contains(bytes, key)) << key << " in " << bytes;
      }
    }
  }
}

// The archive gives the build something to list, so it succeeds. The warning is expected first,
// ahead of the line about the indexed archive.
TEST(MakeManifest, MissingExecutableIsOnlyAWarning) {
  ScratchDir d;
  d.Write("client/data.grf", smallArchive());
  const makeOptions o = options(d, d.Full("out.json"));
  const built b = build(o);
  ASSERT_FALSE(b.err) << b.err.message();
  ASSERT_TRUE(b.manifest);
  EXPECT_EQ(consoleLines(b.console).front(),
            Sprintf("  WARNING: Velmar.exe was not found in %s - is this the right folder?", o.Root));
}

TEST(MakeManifest, ExecutableInOtherLetterCaseIsFound) {
  ScratchDir d;
  d.Write("client/VELMAR.EXE", "exe");
  const built b = build(options(d, d.Full("out.json")));
  ASSERT_FALSE(b.err) << b.err.message();
  EXPECT_FALSE(Contains(b.console, "WARNING")) << b.console;
}

// Both cases end in the same error. Only the missing folder also gives a warning from the scan; a
// folder holding nothing but ignored files is read without trouble.
TEST(MakeManifest, NothingToListWritesNothing) {
  ScratchDir d;
  d.Write("client/savedata/only.lua", "ignored");
  struct Case {
    const char* name;
    std::string root;
    bool scanWarning;
  } cases[] = {
      {"only ignored files", d.Full("client"), false},
      {"missing folder", d.Full("missing"), true},
  };
  for (const auto& c : cases) {
    makeOptions o = options(d, d.Full("out.json"));
    o.Root = c.root;
    const built b = build(o);
    EXPECT_EQ(b.err.message(), Sprintf("no files found in %s", c.root)) << c.name;
    EXPECT_FALSE(b.manifest) << c.name;
    EXPECT_EQ(StartsWith(b.console, "  WARNING: cannot read "), c.scanWarning) << c.name << ": " << b.console;
  }
}

TEST(MakeManifest, UnreadableFileStopsTheBuild) {
  // Clearing the permission bits keeps neither an elevated user nor a Windows user from reading
  // the file, so the build would not fail there.
  if (platform::kWindows || platform::IsElevated()) GTEST_SKIP() << "this user can read every file";
  ScratchDir d;
  d.Write("client/Velmar.exe", "exe");
  const std::string locked = d.Write("client/locked.dat", "x");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const built b = build(options(d, d.Full("out.json")));
  // The message starts with the path relative to the client folder, not the full one.
  EXPECT_TRUE(StartsWith(b.err.message(), "locked.dat: ")) << b.err.message();
  EXPECT_FALSE(b.manifest);
}

// The output's parent folder does not exist. The totals are still the last line said, so they come
// before the attempt to write.
TEST(MakeManifest, UnwritableOutputIsTheError) {
  ScratchDir d;
  d.Write("client/Velmar.exe", "exe");
  const built b = build(options(d, d.Full("no/such/folder/out.json")));
  EXPECT_TRUE(b.err);
  EXPECT_EQ(consoleLines(b.console).back(), "  1 files, 0.0 MB");
}

TEST(MakeManifest, TotalsLineRoundsToOneDecimal) {
  ScratchDir d;
  d.Write("client/Velmar.exe", std::string(1048576, 'x'));
  // 0.05 MB is 52428.8 bytes, rounded up here to 52429. The sum of 1625293 bytes thus lies just
  // above 1.55 MB and rounds to 1.6 however ties are handled; one byte less would show 1.5.
  d.Write("client/b.bin", std::string(524288 + 52429, 'y'));  // 1.55 MB in all, shown as 1.6
  const built b = build(options(d, d.Full("out.json")));
  ASSERT_FALSE(b.err) << b.err.message();
  EXPECT_EQ(consoleLines(b.console), Lines{"  2 files, 1.6 MB"});
}

}  // namespace
}  // namespace velmar
