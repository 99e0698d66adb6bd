/*
 * Runs the whole check with runChecks on temporary client folders and looks at the finished
 * report: header, problems, warnings, highlights, sections and recorded steps. Most tests start
 * from offline, which gives options without a manifest and without the Windows phase, and then
 * change single fields; manifestOf supplies a manifest where one is needed. The order of the
 * findings is part of what is checked, because it follows the phases of the run.
 */
#include "check.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"
#include "util/text.h"
#include "version.h"

namespace velmar {
namespace {

using testutil::RecordingReporter;
using testutil::ScratchDir;
using Lines = std::vector<std::string>;

// SHA-256 of the three bytes "exe".
constexpr const char* kExeDigest = "9095bdb859308b62acf04036ffd4adfe366d7f737d276eb6c46ae434f3816c9b";

// ManifestErr is not just a flag: its text is shown in the header as the reason why there is no
// reference. NoSystem keeps PowerShell out, so the results do not depend on the machine running
// the tests.
checkOptions offline(const ScratchDir& d) {
  checkOptions o;
  o.Root = d.path();
  o.ManifestErr = "no manifest file found";
  o.MainExe = kDefaultExe;
  o.Deep = true;
  o.NoSystem = true;
  return o;
}

// The executable "exe" and any further files, which the client is meant to lack.
ManifestRef manifestOf(std::initializer_list<std::pair<const char*, int64_t>> missing, std::string clientVersion) {
  auto m = std::make_shared<Manifest>();
  m->Format = 1;
  m->ClientVersion = std::move(clientVersion);
  m->Created = "2024-04-12T18:05:09Z";
  m->MainExe = kDefaultExe;
  // Size and digest belong to the content "exe". A test that writes anything else into the
  // executable gets a DIFFERENT finding on top of what it wants to show.
  m->Files.push_back(MFile{kDefaultExe, 3, kExeDigest, nullptr});
  // The given size is what the finding prints: {"gone.grf", 3} becomes "gone.grf (3 bytes)". A
  // test must not write these paths, or they are compared instead of being missing.
  for (const auto& [path, size] : missing) m->Files.push_back(MFile{path, size, std::string(64, '0'), nullptr});
  return m;
}

// Drops the progress and done calls, whose number depends on the files, and keeps the phase labels
// in their order.
Lines steps(const RecordingReporter& rec) { return testutil::StartingWith(rec.calls, "step "); }

// With no manifest the header still has four lines, the last one giving the reason from the
// options.
TEST(RunChecks, HeaderWithoutAManifest) {
  ScratchDir d;
  d.Write("Velmar.exe", "exe");
  Report r;
  RecordingReporter rec;
  runChecks(offline(d), r);
  ASSERT_EQ(r.Header.size(), 4u);
  EXPECT_EQ(r.Header[0], std::string("Velmar Client Checker v") + version);
  // regex_match must cover the entire line, so the local time has to end with a signed offset such
  // as +02:00 and nothing may follow it.
  EXPECT_TRUE(
      std::regex_match(r.Header[1], std::regex(R"(Generated:     \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d\d:\d\d)")))
      << r.Header[1];
  EXPECT_EQ(r.Header[2], "Client folder: " + d.path());
  EXPECT_EQ(r.Header[3], "Reference:     none (no manifest file found) - only basic file checks were possible");
}

// The client version is optional: when empty, the whole "(client ...)" part disappears instead of
// leaving empty brackets.
TEST(RunChecks, HeaderWithAManifest) {
  struct Case {
    std::string clientVersion;
    std::string reference;
  } cases[] = {
      {"2024-04", "Reference:     https://example.test/m.json.gz (client 2024-04), created 2024-04-12T18:05:09Z"},
      {"", "Reference:     https://example.test/m.json.gz, created 2024-04-12T18:05:09Z"},
  };
  for (const auto& c : cases) {
    ScratchDir d;
    d.Write("Velmar.exe", "exe");
    checkOptions o = offline(d);
    o.Manifest = manifestOf({}, c.clientVersion);
    o.ManifestSrc = "https://example.test/m.json.gz";
    // offline has set an error text; clearing it makes the options describe a manifest that was
    // really loaded.
    o.ManifestErr.clear();
    Report r;
    RecordingReporter rec;
    runChecks(o, r);
    ASSERT_EQ(r.Header.size(), 4u);
    EXPECT_EQ(r.Header[3], c.reference);
    // The text after << is evaluated only when the check fails, that is, when there is at least
    // one problem, so index 0 exists whenever it is read.
    EXPECT_TRUE(r.Problems.empty()) << r.Problems[0];
  }
}

// Without the executable all three phases still run, and later findings are still made. The empty
// data.grf is reported twice on purpose, once as a damaged file and once because data.ini loads
// it.
TEST(RunChecks, MissingExecutableIsAProblemAndTheRunGoesOn) {
  ScratchDir d;
  d.Write("data.ini", "[Data]\n0=data.grf\n");
  d.Write("data.grf");
  // The second name shows that the message uses the configured executable and not a fixed one.
  for (const char* exe : {kDefaultExe, "Other.exe"}) {
    checkOptions o = offline(d);
    o.MainExe = exe;
    // A new report for each pass, as findings add up in it and the second pass would otherwise see
    // those of the first.
    Report r;
    RecordingReporter rec;
    runChecks(o, r);
    EXPECT_EQ(r.Problems, (Lines{Sprintf("%s is missing from the client folder", exe),
                                 "data.grf is EMPTY (0 bytes) - damaged download or extract",
                                 "data.ini loads data.grf, but that file is empty"}));
    EXPECT_EQ(steps(rec), (Lines{"step folder|Checking the game folder", "step files|Verifying game files",
                                 "step crash|Reading crash logs"}));
  }
}

TEST(RunChecks, ExecutableLineUsesTheOnDiskSpelling) {
  ScratchDir d;
  // Upper case on disk against the configured name: the lookup ignores case, while the report
  // shows what is really in the folder. 2048 bytes print as 2.0 KB.
  d.Write("VELMAR.EXE", std::string(2048, 'x'));
  Report r;
  RecordingReporter rec;
  runChecks(offline(d), r);
  // The two assertions stop the test before an index reaches into an empty list.
  ASSERT_FALSE(r.Sections.empty());
  EXPECT_EQ(r.Sections[0]->Title, "CLIENT FILES");
  ASSERT_FALSE(r.Sections[0]->Lines.empty());
  EXPECT_EQ(r.Sections[0]->Lines[0], "VELMAR.EXE: 2.0 KB");
  for (const auto& p : r.Problems) EXPECT_FALSE(Contains(p, "missing from the client folder")) << p;
}

TEST(RunChecks, NoSystemSkipsTheWindowsPhase) {
  ScratchDir d;
  d.Write("Velmar.exe", "exe");
  Report r;
  RecordingReporter rec;
  runChecks(offline(d), r);
  for (const auto& s : steps(rec)) EXPECT_FALSE(StartsWith(s, "step system|")) << s;
  Lines titles;
  for (const auto& s : r.Sections) titles.push_back(s->Title);
  // The full list of titles is compared, so a Windows section that appeared without its step would
  // be noticed too.
  EXPECT_EQ(titles, (Lines{"CLIENT FILES", "CRASH LOGS IN CLIENT FOLDER"}));
}

// A second run in the same process must not see anything left over from the first. The headers are
// not compared, since they carry the time of the run.
TEST(RunChecks, TwoRunsAreIndependent) {
  ScratchDir d;
  d.Write("Velmar.exe", "exe");
  d.Write("data.ini", "[Data]\n0=gone.grf\n");
  checkOptions o = offline(d);
  o.Manifest = manifestOf({{"gone.grf", 3}}, "");
  o.ManifestSrc = "m.json";
  RecordingReporter rec;
  Report first, second;
  runChecks(o, first);
  runChecks(o, second);
  EXPECT_EQ(first.Problems, second.Problems);
  EXPECT_EQ(first.Warnings, second.Warnings);
  // Asserted and not just expected, because the loop below uses the same index for both reports.
  ASSERT_EQ(first.Sections.size(), second.Sections.size());
  for (size_t i = 0; i < first.Sections.size(); ++i) EXPECT_EQ(first.Sections[i]->Lines, second.Sections[i]->Lines);
  // One absent file gives two findings from separate phases: the manifest comparison misses it,
  // and data.ini still tries to load it.
  EXPECT_EQ(first.Problems, (Lines{"1 official file(s) are MISSING: gone.grf (3 bytes)",
                                   "data.ini loads gone.grf, but that file does not exist"}));
}

// A player's client as it often arrives: synced by OneDrive, a graphics wrapper beside
// the game, a DATA.INI naming an archive that is gone, and crash logs. Every finding
// lands in the report in the order of the run's phases.
TEST(RunChecks, EveryFindingInTheOrderOfTheRun) {
  ScratchDir d;
  // The client is one level below the folder named OneDrive, so the sync warning must come from
  // the path above the client and not from the client folder's own name.
  const std::string root = d.MakeDir("OneDrive/Velmar");
  d.Write("OneDrive/Velmar/Velmar.exe", "exe");
  d.Write("OneDrive/Velmar/ddraw.dll", "wrapper");
  d.Write("OneDrive/Velmar/sprite.spr");
  // Windows line ends and an upper-case file name: the values must be read without a trailing
  // carriage return, and the findings must name the file as DATA.INI.
  d.Write("OneDrive/Velmar/DATA.INI", "[Data]\r\n0=velmar.grf\r\n1=data.grf\r\n");
  d.Write("OneDrive/Velmar/data.grf");
  d.Write("OneDrive/Velmar/errorlog.txt", "Velmar version 2024\nAccess violation at 0x0040\n");
  // Dated an hour back so that errorlog.txt, written just now, is surely the newest. Without it
  // both logs could have nearly the same time and the highlight could name either.
  testutil::SetModified(d.Write("OneDrive/Velmar/logs/crash_0412.log", "old crash\n"),
                        platform::Clock::now() - std::chrono::hours(1));
  checkOptions o = offline(d);
  // Replaces the scratch folder itself, which offline has set, with the client folder inside it.
  o.Root = root;
  Report r;
  RecordingReporter rec;
  runChecks(o, r);

  // Empty files come first, then the archive list of DATA.INI in its own numbering, 0 before 1.
  EXPECT_EQ(r.Problems, (Lines{"data.grf is EMPTY (0 bytes) - damaged download or extract",
                               "sprite.spr is EMPTY (0 bytes) - damaged download or extract",
                               "DATA.INI loads velmar.grf, but that file does not exist",
                               "DATA.INI loads data.grf, but that file is empty"}));
  ASSERT_EQ(r.Warnings.size(), 2u) << Join(r.Warnings, "\n");
  EXPECT_TRUE(StartsWith(r.Warnings[0], "The client is inside a OneDrive folder.")) << r.Warnings[0];
  EXPECT_TRUE(StartsWith(r.Warnings[1], "ddraw.dll found next to the game.")) << r.Warnings[1];
  ASSERT_EQ(r.Highlights.size(), 3u) << Join(r.Highlights, "\n");
  EXPECT_TRUE(StartsWith(r.Highlights[0], "newest crash log: errorlog.txt (")) << r.Highlights[0];
  EXPECT_EQ(r.Highlights[1], "  Velmar version 2024");
  EXPECT_EQ(r.Highlights[2], "  Access violation at 0x0040");

  const std::string text = r.Text();
  size_t at = 0;
  for (const char* piece : {"==== RESULT", "[X] data.grf is EMPTY", "[X] DATA.INI loads data.grf",
                            "[!] The client is inside a OneDrive folder.", "[!] ddraw.dll found next to the game.",
                            "==== CLIENT FILES", "DATA.INI load order: 0=velmar.grf, 1=data.grf",
                            "==== CRASH LOGS IN CLIENT FOLDER", "----- errorlog.txt (modified ", "old crash"}) {
    // Each search starts where the previous piece was found, so a piece that occurs only earlier
    // in the text counts as missing. This checks the order without fixing the text in between.
    const size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << text;
    at = found;
  }
}

}  // namespace
}  // namespace velmar
