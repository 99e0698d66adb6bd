// The whole program as players and staff start it: a text run, a bad command line and
// the -make-manifest mode, each a child process of the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "grf_writer.h"
#include "manifest_sources.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/path.h"
#include "util/text.h"
#include "version.h"

namespace velmar {
namespace {

using testutil::ScratchDir;

// The first line the checker prints and saves.
const std::string banner = std::string("Velmar Client Checker v") + version;

platform::ProcessResult RunChecker(const std::vector<std::string>& args) {
  return platform::RunProcess(VELMAR_CHECKER_EXE, args, {}, std::chrono::seconds(60));
}

TEST(TextMode, EndToEnd) {
  testutil::ScratchDir client;
  client.Write("Velmar.exe", "MZ");
  client.Write("DATA.INI", "[Data]\r\n0=data.grf\r\n");
  platform::ProcessResult run = RunChecker({"-text", "-no-pause", "-no-system", "-offline", client.path()});
  ASSERT_FALSE(run.err) << run.err.message() << "\n" << run.output;
  const std::string& out = run.output;
  EXPECT_TRUE(StartsWith(out, banner + "\n\n")) << out;
  EXPECT_TRUE(Contains(out, "No official file list available: no manifest file found\n"));
  EXPECT_TRUE(Contains(out, "Checking the game folder...\nVerifying game files...\nReading crash logs...\n"));
  EXPECT_FALSE(Contains(out, "Collecting Windows information"));
  const std::string saved = testutil::SavedReportPath(out);
  ASSERT_NE(saved, "") << out;
  EXPECT_EQ(path::Dir(saved), client.path());
  const std::string report = testutil::ReadAll(saved);
  EXPECT_TRUE(StartsWith(report, "\xEF\xBB\xBF" + banner + "\r\n"));
  EXPECT_TRUE(
      Contains(report, "Reference:     none (no manifest file found) - only basic file checks were possible\r\n"));
  EXPECT_FALSE(Contains(ReplaceAll(report, "\r\n", ""), "\n"));  // every line ends in CR LF
}

// The forms a player gives the folder in, all read as the same folder: the report lands in
// it. The working folder is the client's parent, so that the forms without a drive letter
// (Windows reads them from the current drive) and the relative ones name the client.
TEST(TextMode, FolderArgumentForms) {
  testutil::ScratchDir parent;
  const std::string client = parent.MakeDir("Velmar Client");
  parent.Write("Velmar Client/Velmar.exe", "MZ");
  testutil::ScopedWorkingDir work(parent.path());
  const std::vector<std::string> forms = {client,
                                          testutil::WithoutDrive(client),
                                          "Velmar Client",
                                          path::ToSlash(client) + "/",
                                          "Velmar Client/Velmar.exe",
                                          "./x/../Velmar Client"};
  for (const std::string& arg : forms) {
    platform::ProcessResult run = RunChecker({"-text", "-no-pause", "-no-system", "-offline", arg});
    ASSERT_FALSE(run.err) << arg << ": " << run.err.message() << "\n" << run.output;
    const std::string saved = testutil::SavedReportPath(run.output);
    ASSERT_NE(saved, "") << arg << "\n" << run.output;
    EXPECT_EQ(path::Dir(saved), client) << arg;
    EXPECT_TRUE(Contains(testutil::ReadAll(saved), "Client folder: " + client + "\r\n")) << arg;
  }
}

TEST(CommandLine, BadOptionExits2) {
  EXPECT_EQ(RunChecker({"-no-such-option"}).err.message(), "exit status 2");
  EXPECT_EQ(RunChecker({"-deep=maybe"}).err.message(), "exit status 2");
  EXPECT_FALSE(RunChecker({"-help"}).err);
}

// The whole -make-manifest mode as the staff run it: its console lines and exit status.
TEST(MakeManifestMode, ConsoleLinesAndExitStatus) {
  ScratchDir d;
  d.Write("client/Velmar.exe", "exe");
  testutil::GrfWriter w;
  w.AddFile("data\\a.txt", "alpha");
  w.AddStored("data\\raw.txt", "stored as is", 12);
  d.Write("client/data.grf", w.Build());
  const std::string header = banner + "\n\nBuilding manifest from ";

  const std::string out = d.Full("out.json");
  platform::ProcessResult ok = RunChecker({"-make-manifest", "-no-pause", "-o", out, d.Full("client")});
  EXPECT_FALSE(ok.err) << ok.err.message();
  EXPECT_EQ(ok.output, header + d.Full("client") +
                           "\n"
                           "  WARNING: 1 entries in data.grf are damaged on THIS machine; fix the reference client "
                           "first\n"
                           "  data.grf: 2 files indexed\n"
                           "  2 files, 0.0 MB\n"
                           "\n"
                           "Manifest written: " +
                           out + "\nUpload it to " + defaultManifestURL +
                           " (or place it next to Velmar-Checker.exe).\n");
  EXPECT_TRUE(platform::Stat(out).ok());

  // -o and the folder from the working folder's drive (Windows) or relative: the printed
  // paths are the full ones, where the files are.
  {
    testutil::ScopedWorkingDir work(d.path());
    const std::string rooted = d.Full("rooted.json");
    platform::ProcessResult r =
        RunChecker({"-make-manifest", "-no-pause", "-o", testutil::WithoutDrive(rooted), "client"});
    EXPECT_FALSE(r.err) << r.err.message();
    EXPECT_TRUE(StartsWith(r.output, header + d.Full("client") + "\n")) << r.output;
    EXPECT_TRUE(Contains(r.output, "\nManifest written: " + rooted + "\n")) << r.output;
    EXPECT_TRUE(platform::Stat(rooted).ok());
  }

  // Without -no-pause the prompt ends the output; the empty standard input ends the wait.
  const std::string missing = d.Full("missing");
  platform::ProcessResult failed = RunChecker({"-make-manifest", "-o", d.Full("never.json"), missing});
  EXPECT_EQ(failed.err.message(), "exit status 1");
  const std::string scanLine = "  WARNING: cannot read " + missing + ": ";
  EXPECT_TRUE(StartsWith(failed.output, header + missing + "\n" + scanLine)) << failed.output;
  EXPECT_TRUE(EndsWith(failed.output, "\nERROR: no files found in " + missing + "\n\nPress Enter to close..."))
      << failed.output;
  EXPECT_EQ(std::count(failed.output.begin(), failed.output.end(), '\n'), 6) << failed.output;
  EXPECT_FALSE(platform::Stat(d.Full("never.json")).ok());
}

}  // namespace
}  // namespace velmar
