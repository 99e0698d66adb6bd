// The PowerShell runner, probe filing and the clipboard copy, run against the
// powershell.exe stand-in (tests/standin), which acts on "#standin:" lines of the script.
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "diag_windows.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/path.h"
#include "util/text.h"

namespace velmar {
namespace {

VELMAR_THREADED_SUITES(ClipboardCopy, PowerShellRunner);

using std::chrono::milliseconds;
using std::chrono::seconds;
using Lines = std::vector<std::string>;
using testutil::ScopedEnv;

// PATH entries are separated by a semicolon on Windows and by a colon elsewhere.
constexpr char kSearchPathSeparator = platform::kWindows ? ';' : ':';
// For scripts that should end by themselves; it only keeps a hanging run from blocking the tests,
// unlike the short limits in the deadline tests.
constexpr auto kGenerous = seconds(30);

// A script made of stand-in commands.
std::string Commands(std::initializer_list<std::string> commands) {
  std::string script;
  // Commands({"print-utf8 a", "exit 3"}) becomes "#standin: print-utf8 a" and "#standin: exit 3",
  // each on its own line and run in that order.
  for (const auto& c : commands) script += "#standin: " + c + "\n";
  return script;
}

// Uses the steady clock, so a change of the system time during a test cannot distort the measured
// duration.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The stand-in first on the search path, and none of its switches left over from the
// environment the tests run in.
class PowerShellRunner : public ::testing::Test {
 protected:
  ScopedEnv path_{"PATH", std::string(VELMAR_STANDIN_DIR) + kSearchPathSeparator + platform::GetEnv("PATH")};
  ScopedEnv recordings_{"STANDIN_RECORDINGS", ""};
  ScopedEnv commands_{"STANDIN_COMMANDS", ""};
  ScopedEnv clipboard_{"STANDIN_CLIPBOARD", ""};
  ScopedEnv clipboardSource_{"STANDIN_CLIPBOARD_SOURCE", ""};
};

TEST_F(PowerShellRunner, PassesTheScriptEncodedBehindTheTwoFixedLines) {
  // Hangul, a character outside the basic plane (a surrogate pair in UTF-16) and quotes.
  const std::string script = "Write-Output \"\xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80 'x'\"\n#standin: dump-script";
  PSResult res = runPS(script, {}, kGenerous);
  EXPECT_FALSE(res.err) << res.err.message();
  EXPECT_EQ(res.lines,
            (Lines{"$ProgressPreference='SilentlyContinue'",
                   "[Console]::OutputEncoding=New-Object System.Text.UTF8Encoding $false",
                   "Write-Output \"\xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80 'x'\"", "#standin: dump-script"}));
}

// The test above only means something when the stand-in refuses anything else.
TEST_F(PowerShellRunner, StandInRefusesOtherArguments) {
  const std::string valid = "IwBzAHQAYQBuAGQAaQBuADoAIABlAHgAaQB0ACAAMAA=";  // "#standin: exit 0"
  // In order: no encoded script, the first two switches swapped, -Command instead of
  // -EncodedCommand, an extra argument, and text that is not base64. The first entry doubles as
  // the start of the valid call below.
  const std::vector<std::vector<std::string>> cases = {
      {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand"},
      {"-NonInteractive", "-NoProfile", "-ExecutionPolicy", "Bypass", "-EncodedCommand", valid},
      {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", valid},
      {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand", valid, "extra"},
      {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand", "not base64!"},
  };
  for (const auto& args : cases) {
    platform::ProcessResult run = platform::RunProcess("powershell.exe", args, {}, kGenerous);
    EXPECT_EQ(run.err.message(), "exit status 64") << Join(args, " ");
  }
  std::vector<std::string> good = cases[0];
  good.push_back(valid);
  EXPECT_FALSE(platform::RunProcess("powershell.exe", good, {}, kGenerous).err);
}

TEST_F(PowerShellRunner, GivenVariablesReachTheScriptAndReplaceInheritedOnes) {
  // Windows compares variable names without regard to case, so an inherited "chk_exe"
  // is the same variable as CHK_EXE and must not survive beside it.
  ScopedEnv inherited(platform::kWindows ? "chk_exe" : "CHK_EXE", "Old.exe");
  // Set in the test's own environment and not passed to runPS, to show that given variables are
  // added to the inherited ones and do not replace the whole set.
  ScopedEnv untouched("VELMAR_TEST_INHERITED", "kept");
  // Hangul, a space and an equals sign in the value: it must arrive unchanged, not cut at the "="
  // or mangled by a code page.
  const std::string client = "C:\\\xEA\xB2\x8C\xEC\x9E\x84 folder\\Velmar=1";
  PSResult res = runPS(Commands({"echo-env CHK_EXE", "echo-env CHK_CLIENT", "echo-env VELMAR_TEST_INHERITED"}),
                       {{"CHK_EXE", "Velmar.exe"}, {"CHK_CLIENT", client}}, kGenerous);
  EXPECT_FALSE(res.err) << res.err.message();
  // "Old.exe" must not show up, because the given CHK_EXE wins over the inherited one.
  EXPECT_EQ(res.lines, (Lines{"Velmar.exe", client, "kept"}));
}

TEST_F(PowerShellRunner, ShapesTheOutputIntoLines) {
  struct Case {
    const char* name;
    std::string script;
    Lines want;
  };
  // The rules, by example: "a\r\n\r\nb\r\n\r\n\r\n" gives "a", "" and "b", so empty lines inside
  // are kept and those at the end dropped. A byte order mark is removed only at the very start,
  // and a carriage return without a line feed is ordinary text.
  const Case cases[] = {
      {"CR LF ends and trailing empty lines", Commands({"print a\\r\\n\\r\\nb\\r\\n\\r\\n\\r\\n"}), {"a", "", "b"}},
      {"LF ends", Commands({"print-utf8 a", "print-utf8 b"}), {"a", "b"}},
      {"no final line end", Commands({"print first\\nlast"}), {"first", "last"}},
      {"byte order mark at the start dropped", Commands({"print-bom", "print-utf8 first"}), {"first"}},
      {"byte order mark later kept", Commands({"print-utf8 x", "print-bom", "print-utf8 y"}), {"x", "\xEF\xBB\xBFy"}},
      {"blanks and a lone CR kept", Commands({"print   spaced  \\r\\n", "print a\\rb\\n"}), {"  spaced  ", "a\rb"}},
      {"UTF-8 passes through",
       Commands({"print-crlf \xED\x95\x9C\xEA\xB8\x80 \xE2\x9C\x93"}),
       {"\xED\x95\x9C\xEA\xB8\x80 \xE2\x9C\x93"}},
      {"no output", "Get-Nothing", {}},
      {"only line ends", Commands({"print \\r\\n\\n\\r\\n"}), {}},
  };
  for (const Case& c : cases) {
    PSResult res = runPS(c.script, {}, kGenerous);
    EXPECT_FALSE(res.err) << c.name << ": " << res.err.message();
    EXPECT_EQ(res.lines, c.want) << c.name;
  }
}

TEST_F(PowerShellRunner, NonZeroExitKeepsTheLinesPrintedBefore) {
  // The exit comes between two prints, so "after" must not appear, while the line printed before
  // it survives the error.
  PSResult res = runPS(Commands({"print-utf8 before", "exit 3", "print-utf8 after"}), {}, kGenerous);
  EXPECT_EQ(res.err.message(), "exit status 3");
  EXPECT_EQ(res.lines, Lines{"before"});
}

TEST_F(PowerShellRunner, DeadlineEndsTheScriptAndKeepsEarlierLines) {
  const auto start = std::chrono::steady_clock::now();
  // The script would sleep for 8 seconds but gets 1.5, so it is cut off between the two prints.
  PSResult res = runPS(Commands({"print-utf8 early", "sleep-ms 8000", "print-utf8 late"}), {}, milliseconds(1500));
  EXPECT_EQ(res.err.message(), "context deadline exceeded");
  EXPECT_EQ(res.lines, Lines{"early"});
  // The bound lies well above the 1.5-second limit to allow for slow machines, yet below the
  // 8-second sleep, so waiting for the script to end by itself would fail.
  EXPECT_LT(SecondsSince(start), 6.0);
}

TEST_F(PowerShellRunner, DeadlineAlsoEndsWhatTheScriptStarted) {
  if (!platform::kWindows) {
    GTEST_SKIP() << "the stand-in's helper leaves the process group here; RunProcess's group kill is tested in "
                    "platform_test";
  }
  testutil::ScratchDir dir;
  // First prove that a started helper does create its file when nobody stops it.
  const std::string control = dir.Full("control.txt");
  // The helper touches the file with no delay and the script waits up to 15 seconds for it.
  // Without this proof, a helper that never works would let the check below pass for the wrong
  // reason.
  PSResult ran = runPS(Commands({"spawn-touch 0 " + control, "wait-file 15000 " + control}), {}, kGenerous);
  ASSERT_FALSE(ran.err) << ran.err.message();
  ASSERT_TRUE(platform::Stat(control).ok());

  const std::string late = dir.Full("late.txt");
  const auto start = std::chrono::steady_clock::now();
  // The helper is due to create its file after 3 seconds, but the limit ends the run at 1.5, while
  // the script is still asleep.
  PSResult res = runPS(Commands({"spawn-touch 3000 " + late, "sleep-ms 8000"}), {}, milliseconds(1500));
  EXPECT_EQ(res.err.message(), "context deadline exceeded");
  // Five seconds after the start is about two seconds past the moment a surviving helper would
  // have written its file, so its absence means the helper was stopped too.
  std::this_thread::sleep_until(start + seconds(5));
  EXPECT_FALSE(platform::Stat(late).ok()) << "the helper outlived the deadline";
}

TEST_F(PowerShellRunner, MissingPowerShellIsAStartError) {
  testutil::ScratchDir empty;
  ScopedEnv path("PATH", empty.path());
  PSResult res = runPS(Commands({"print-utf8 x"}), {}, kGenerous);
  // Only the program's name is looked for, as the rest of the message may differ between systems.
  EXPECT_TRUE(Contains(res.err.message(), "powershell.exe")) << res.err.message();
  EXPECT_TRUE(res.lines.empty());

  // addPS announces its step through the global reporter, so a recording one is in place while it
  // runs.
  testutil::RecordingReporter rec;
  Report r;
  EXPECT_TRUE(addPS(r, "SYSTEM", Commands({"print-utf8 x"}), {}).empty());
  ASSERT_EQ(r.Sections.size(), 1u);
  // Even a probe that could not start gets its section, holding nothing but the error line.
  EXPECT_EQ(r.Sections[0]->Lines, Lines{"(could not collect everything: " + res.err.message() + ")"});
}

TEST_F(PowerShellRunner, AddPSFilesTheOutputUnderTheTitle) {
  struct Case {
    std::string title;
    std::string script;
    EnvVars env;
    std::string label;
    Lines section;
    Lines returned;
  };
  // In the first case the empty line printed last is dropped; in the second the one in the middle
  // stays. Exit status 2 adds a line to the section but not to the returned lines. The last case
  // prints nothing and still files an empty section under its title.
  const Case cases[] = {
      {"ANTIVIRUS / WINDOWS DEFENDER",
       Commands({"print-utf8 a", "echo-env CHK_CLIENT", "print-utf8 "}),
       {{"CHK_CLIENT", "C:\\Game"}},
       "antivirus / windows defender",
       {"a", "C:\\Game"},
       {"a", "C:\\Game"}},
      {"GRAPHICS (GPU)",
       Commands({"print-utf8 g", "print-utf8 ", "print-utf8 h", "exit 2"}),
       {},
       "graphics",
       {"g", "", "h", "(could not collect everything: exit status 2)"},
       {"g", "", "h"}},
      {"RUNTIMES", Commands({}), {}, "runtimes", {}, {}},
  };
  for (const Case& c : cases) {
    testutil::RecordingReporter rec;
    Report r;
    EXPECT_EQ(addPS(r, c.title, c.script, c.env), c.returned) << c.title;
    // One step per probe, with the title in lower case and without its bracketed part.
    EXPECT_EQ(rec.calls, Lines{"step system|Collecting Windows information: " + c.label});
    ASSERT_EQ(r.Sections.size(), 1u) << c.title;
    EXPECT_EQ(r.Sections[0]->Title, c.title);
    EXPECT_EQ(r.Sections[0]->Lines, c.section) << c.title;
  }
}

// The transfer files go to a temporary folder of the test's own.
class ClipboardCopy : public PowerShellRunner {
 protected:
  // The order of these members matters: dir_ must exist before temp_ is made inside it, and temp_
  // before the variables that point to it.
  testutil::ScratchDir dir_;
  std::string temp_ = dir_.MakeDir("tmp");
  // The variable that names the temporary folder differs between systems, so all three are set to
  // the same place.
  ScopedEnv tmp_{"TMP", temp_};
  ScopedEnv tempEnv_{"TEMP", temp_};
  ScopedEnv tmpdir_{"TMPDIR", temp_};

  // Lists whatever remains in the temporary folder; an empty result after a copy means the
  // transfer file was removed.
  Lines TransferFilesLeft() const {
    Lines left;
    for (const auto& e : platform::ReadDir(temp_).value) left.push_back(e.name);
    return left;
  }
};

TEST_F(ClipboardCopy, HandsTheExactTextToTheClipboardScript) {
  if (!platform::kWindows) GTEST_SKIP() << "the clipboard is reached through PowerShell on Windows";
  ScopedEnv clip("STANDIN_CLIPBOARD", dir_.Full("clipboard.txt"));
  ScopedEnv source("STANDIN_CLIPBOARD_SOURCE", dir_.Full("source.txt"));
  const std::string text = "Velmar Client Checker\r\n\xED\x95\x9C\xEA\xB8\x80 \xE2\x9C\x93\r\nlast";
  Error err = copyToClipboard(text);
  EXPECT_FALSE(err) << err.message();
  // The text mixes line ends, non-ASCII characters and a last line without an end, so any
  // conversion or added newline on the way would show.
  EXPECT_EQ(testutil::ReadAll(dir_.Full("clipboard.txt")), text);
  const std::string transfer = testutil::ReadAll(dir_.Full("source.txt"));
  // The recorded path shows that the text travelled through a file in the test's temporary folder,
  // named after the pattern that copyToClipboard passes.
  EXPECT_EQ(path::Dir(transfer), path::Clean(temp_));
  EXPECT_TRUE(StartsWith(path::Base(transfer), "velmar-summary-")) << transfer;
  EXPECT_TRUE(EndsWith(transfer, ".txt")) << transfer;
  EXPECT_EQ(TransferFilesLeft(), Lines{});
}

TEST_F(ClipboardCopy, FailedScriptRemovesTheTransferFile) {
  if (!platform::kWindows) GTEST_SKIP() << "the clipboard is reached through PowerShell on Windows";
  ScopedEnv commands("STANDIN_COMMANDS", "exit 5");
  EXPECT_EQ(copyToClipboard("text").message(), "exit status 5");
  EXPECT_EQ(TransferFilesLeft(), Lines{});
}

TEST_F(ClipboardCopy, MissingPowerShellRemovesTheTransferFile) {
  if (!platform::kWindows) GTEST_SKIP() << "the clipboard is reached through PowerShell on Windows";
  ScopedEnv path("PATH", dir_.MakeDir("empty"));
  // The transfer file is written before PowerShell is started, so even a failed start leaves
  // something to remove.
  EXPECT_TRUE(Contains(copyToClipboard("text").message(), "powershell.exe"));
  EXPECT_EQ(TransferFilesLeft(), Lines{});
}

// Waits for the clipboard's own 20-second limit.
TEST_F(ClipboardCopy, TimeLimitStopsTheScriptAndRemovesTheTransferFile) {
  if (!platform::kWindows) GTEST_SKIP() << "the clipboard is reached through PowerShell on Windows";
  // The script would sleep for 60 seconds, three times the limit, so only the limit can end it.
  ScopedEnv commands("STANDIN_COMMANDS", "sleep-ms 60000");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(copyToClipboard("text").message(), "context deadline exceeded");
  // The lower bound shows that the limit was not cut short, and the upper one leaves room for
  // stopping the script; together they pin the 20 seconds loosely.
  EXPECT_GT(SecondsSince(start), 19.0);
  EXPECT_LT(SecondsSince(start), 30.0);
  EXPECT_EQ(TransferFilesLeft(), Lines{});
}

TEST_F(ClipboardCopy, WithoutADisplayFailsAndRemovesTheTransferFile) {
  if (platform::kWindows) GTEST_SKIP() << "the desktop's clipboard tools serve only outside Windows";
  // With neither an X nor a Wayland display named, the clipboard tools have nothing to connect to,
  // so the copy must report an error.
  ScopedEnv display("DISPLAY", "");
  ScopedEnv wayland("WAYLAND_DISPLAY", "");
  // Just the presence of an error is checked, since its text depends on the tools installed.
  EXPECT_TRUE(copyToClipboard("text"));
  EXPECT_EQ(TransferFilesLeft(), Lines{});
}

TEST_F(ClipboardCopy, MissingTemporaryFolderFailsBeforeAnythingRuns) {
  const std::string missing = dir_.Full("missing");
  // These locals override the fixture's values for all three variables, so no lookup can fall back
  // to the existing folder.
  ScopedEnv tmp("TMP", missing), temp("TEMP", missing), tmpdir("TMPDIR", missing);
  ScopedEnv clip("STANDIN_CLIPBOARD", dir_.Full("clipboard.txt"));
  EXPECT_TRUE(copyToClipboard("text"));
  EXPECT_FALSE(platform::Stat(dir_.Full("clipboard.txt")).ok());
}

}  // namespace
}  // namespace velmar
