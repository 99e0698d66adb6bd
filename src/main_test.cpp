/*
 * Checks the program from outside, as a user would start it, and runGuarded directly. The
 * end-to-end tests build a small client folder, run the real checker in text mode, take the
 * report's path from its output and then read that file. Exit statuses are seen through the error
 * that the process runner returns.
 */
#include "main.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"
#include "util/path.h"
#include "util/text.h"

namespace velmar {
namespace {

TEST(Main, UnexpectedFailureGivesStatus2AfterThePause) {
  int pauses = 0;
  ::testing::internal::CaptureStdout();
  // The return type is written out because a body that only throws would be deduced as void, while
  // a status is expected.
  int status = runGuarded([]() -> int { throw std::runtime_error("disk on fire"); }, [&] { ++pauses; });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nUNEXPECTED ERROR: disk on fire\n");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(pauses, 1);
  // A status of 1 is an ordinary result: it comes back as it is and the pause is not called.
  EXPECT_EQ(runGuarded([] { return 1; }, [&] { ++pauses; }), 1);
  EXPECT_EQ(pauses, 1);  // a normal end passes through untouched
}

// Runs the built checker in a process of its own, with a limit of 60 seconds so that a hanging run
// cannot block the tests.
platform::ProcessResult RunChecker(const std::vector<std::string>& args) {
  return platform::RunProcess(VELMAR_CHECKER_EXE, args, {}, std::chrono::seconds(60));
}

TEST(Main, TextModeEndToEnd) {
  testing::ScratchDir client;
  client.Write("Velmar.exe", "MZ");
  // Names a data.grf that the folder does not have; the run still has to end without an error.
  client.Write("DATA.INI", "[Data]\r\n0=data.grf\r\n");
  // Without "-no-pause" the checker could wait for Enter, and "-offline" keeps the result
  // independent of the network.
  platform::ProcessResult run = RunChecker({"-text", "-no-pause", "-no-system", "-offline", client.path()});
  ASSERT_FALSE(run.err) << run.err.message() << "\n" << run.output;
  const std::string& out = run.output;
  EXPECT_TRUE(StartsWith(out, "Velmar Client Checker v1.1.0\n\n")) << out;
  EXPECT_TRUE(Contains(out, "No official file list available: no manifest file found\n"));
  // One string for three stages, so their order and the absence of other lines between them are
  // checked too.
  EXPECT_TRUE(Contains(out, "Checking the game folder...\nVerifying game files...\nReading crash logs...\n"));
  EXPECT_FALSE(Contains(out, "Collecting Windows information"));
  const size_t at = out.find("Full report saved to: ");
  ASSERT_NE(at, std::string::npos) << out;
  // 22 is the length of "Full report saved to: "; the path is the rest of that line.
  std::string saved(TrimSpace(out.substr(at + 22, out.find('\n', at) - at - 22)));
  EXPECT_EQ(path::Dir(saved), client.path());
  const std::string report = testing::ReadAll(saved);
  // The file differs from the console output: it starts with a UTF-8 byte order mark and ends its
  // lines in CR LF, where the console has a plain line feed.
  EXPECT_TRUE(StartsWith(report, "\xEF\xBB\xBFVelmar Client Checker v1.1.0\r\n"));
  EXPECT_TRUE(Contains(report, "Reference:     none (no manifest file found) - only basic file checks were possible\r\n"));
  // With the CR LF pairs removed, a line feed that is left had no CR before it.
  EXPECT_FALSE(Contains(ReplaceAll(report, "\r\n", ""), "\n"));  // every line ends in CR LF
}

// The forms a player gives the folder in, all read as the same folder: the report lands in
// it. The working folder is the client's parent, so that the forms without a drive letter
// (Windows reads them from the current drive) and the relative ones name the client.
TEST(Main, FolderArgumentForms) {
  testing::ScratchDir parent;
  const std::string client = parent.MakeDir("Velmar Client");
  parent.Write("Velmar Client/Velmar.exe", "MZ");
  // The checker inherits this working folder. Declared after parent, so it is destroyed first.
  testing::ScopedWorkingDir work(parent.path());
  // The folder "x" does not exist, so "./x/.." has to be resolved in the text of the path and not
  // on disk.
  const std::vector<std::string> forms = {client,
                                          testing::WithoutDrive(client),
                                          "Velmar Client",
                                          path::ToSlash(client) + "/",
                                          "Velmar Client/Velmar.exe",
                                          "./x/../Velmar Client"};
  for (const std::string& arg : forms) {
    platform::ProcessResult run = RunChecker({"-text", "-no-pause", "-no-system", "-offline", arg});
    ASSERT_FALSE(run.err) << arg << ": " << run.err.message() << "\n" << run.output;
    const size_t at = run.output.find("Full report saved to: ");
    ASSERT_NE(at, std::string::npos) << arg << "\n" << run.output;
    const std::string saved(TrimSpace(run.output.substr(at + 22, run.output.find('\n', at) - at - 22)));
    EXPECT_EQ(path::Dir(saved), client) << arg;
    // The report names the full folder, whichever form was typed.
    EXPECT_TRUE(Contains(testing::ReadAll(saved), "Client folder: " + client + "\r\n")) << arg;
  }
}

TEST(Main, BadOptionExits2) {
  // An unknown option and a bad value share one status, while asking for help counts as success.
  EXPECT_EQ(RunChecker({"-no-such-option"}).err.message(), "exit status 2");
  EXPECT_EQ(RunChecker({"-deep=maybe"}).err.message(), "exit status 2");
  EXPECT_FALSE(RunChecker({"-help"}).err);
}

}  // namespace
}  // namespace velmar
