// The probe scripts run by a real PowerShell engine: PowerShell 7 stands in for
// powershell.exe (shim/powershell.exe), and a stand-in Windows (standin.psm1) answers the
// scripts' queries from a scenario file (scenarios/*.json). Each scenario runs through the
// checker's own runner and probes, so the lines every script printed, its exit status, the
// report sections and the findings drawn from them are checked together; once as players
// run the scripts and once more under Set-StrictMode -Version Latest, where a misspelt
// variable or property is an error. Run by tests/pwsh/run.sh, which finds pwsh.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "diag_probes.h"
#include "diag_windows.h"
#include "platform/platform.h"
#include "report.h"
#include "test_util.h"
#include "util/text.h"

namespace velmar {
namespace {

using Lines = std::vector<std::string>;
using testutil::ReadAll;
using testutil::RecordingReporter;
using testutil::ScopedEnv;
using testutil::ScratchDir;
using testutil::SectionLines;

const std::string kTestsDir = VELMAR_SOURCE_DIR "/tests/pwsh";
const std::string kScriptsDir = VELMAR_SOURCE_DIR "/src/scripts";
const std::string kRecordingsDir = VELMAR_SOURCE_DIR "/tests/recordings";

struct Probe {
  const char* key;    // its lines in a scenario's "expect"
  const char* title;  // its report section
  const char* script;
  const char* recording;
};
const Probe kProbes[] = {
    {"system", "SYSTEM", "system.ps1", "10-system.txt"},
    {"security", "ANTIVIRUS / WINDOWS DEFENDER", "security.ps1", "20-security.txt"},
    {"events", "WINDOWS CRASH/HANG EVENTS FOR THE GAME (last 30 days)", "events.ps1", "30-events.txt"},
    {"compat", "COMPATIBILITY SETTINGS ON GAME FILES", "compat.ps1", "40-compat.txt"},
    {"ragnarok_settings", "RAGNAROK SETTINGS (registry, written by Setup)", "ragnarok_settings.ps1",
     "50-ragnarok_settings.txt"},
    {"runtimes", "RUNTIMES", "runtimes.ps1", "60-runtimes.txt"},
};
const char* kProgramsTitle = "PROGRAMS RUNNING THAT CAN HOOK INTO GAMES";

Lines ScenarioNames() {
  Lines names;
  for (const auto& entry : std::filesystem::directory_iterator(kTestsDir + "/scenarios")) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Scenario {
  std::string file;
  rapidjson::Document doc;

  std::string Text(const char* key) const { return doc[key].GetString(); }
  Lines Expected(const char* key) const {
    Lines lines;
    for (const auto& line : doc["expect"][key].GetArray()) lines.emplace_back(line.GetString());
    return lines;
  }
};

Scenario Load(const std::string& name) {
  Scenario s{kTestsDir + "/scenarios/" + name + ".json", {}};
  s.doc.Parse(ReadAll(s.file).c_str());
  if (s.doc.HasParseError() || !s.doc.IsObject()) ADD_FAILURE() << s.file << ": not a JSON object";
  return s;
}

// The runner's output lines from raw bytes, as runPS makes them.
Lines OutputLines(std::string text) {
  text = ReplaceAll(text, "\r\n", "\n");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.empty() ? Lines{} : Split(text, '\n');
}

// Puts PowerShell 7 with the stand-in Windows first on the search path while alive.
class StandInWindows {
 public:
  StandInWindows(const std::string& scenarioFile, bool strict, const std::string& scriptsDir = kScriptsDir)
      : path_("PATH", kTestsDir + "/shim:" + platform::GetEnv("PATH")),
        scenario_("STANDIN_SCENARIO", scenarioFile),
        strict_("STANDIN_STRICT", strict ? "1" : "0"),
        scripts_("STANDIN_SCRIPTS", scriptsDir),
        errors_("STANDIN_ERRORS", scratch_.Full("errors.txt")),
        stderr_("STANDIN_STDERR", scratch_.Full("stderr.txt")),
        output_("STANDIN_OUTPUT", scratch_.MakeDir("out")) {}

  // The errors the scripts met that no stand-in raised, "SCRIPT:LINE: message".
  Lines Faults() const { return OutputLines(Read("errors.txt")); }
  std::string Stderr() const { return Read("stderr.txt"); }
  std::string Output(const std::string& script) const { return Read("out/" + script + ".out"); }

 private:
  std::string Read(const std::string& rel) const {
    return std::filesystem::exists(scratch_.Full(rel)) ? ReadAll(scratch_.Full(rel)) : "";
  }

  ScratchDir scratch_;
  ScopedEnv path_, scenario_, strict_, scripts_, errors_, stderr_, output_;
};

// A recording's lines: all after its first, unless it records a failed run ("#exit N"),
// which no scenario reproduces; those stay as they were written.
std::optional<Lines> RecordedLines(const std::string& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  Lines lines = OutputLines(ReadAll(path));
  lines.erase(lines.begin());
  if (!lines.empty() && StartsWith(lines.front(), "#exit ")) return std::nullopt;
  return lines;
}

class ProbesOnPowerShell : public ::testing::TestWithParam<std::tuple<std::string, bool>> {};

TEST_P(ProbesOnPowerShell, LinesExitStatusAndFindings) {
  const auto& [name, strict] = GetParam();
  const Scenario s = Load(name);
  ASSERT_FALSE(s.doc.HasParseError());
  const StandInWindows windows(s.file, strict);
  RecordingReporter rec;
  Report r;
  r.CrashLogFound = s.doc["crashLogFound"].GetBool();
  systemDiagnostics(r, s.Text("client"), s.Text("exe"));

  EXPECT_EQ(windows.Faults(), Lines{}) << windows.Stderr();
  // Every probe ended with exit status 0: a section holds only what its script printed.
  for (const auto& probe : kProbes) {
    EXPECT_EQ(SectionLines(r, probe.title), s.Expected(probe.key)) << probe.script << "\n" << windows.Stderr();
  }
  EXPECT_EQ(OutputLines(windows.Output("processes.ps1")), s.Expected("processes"));
  EXPECT_EQ(SectionLines(r, kProgramsTitle), s.Expected("programs"));
  EXPECT_EQ(r.Warnings, s.Expected("warnings"));
  EXPECT_EQ(r.Highlights, s.Expected("highlights"));
  EXPECT_TRUE(r.Problems.empty());
  // Output as the runner wants it: UTF-8 without a byte-order mark, lines ended by LF alone.
  for (const auto& probe : kProbes) {
    const std::string out = windows.Output(probe.script);
    EXPECT_FALSE(StartsWith(out, "\xEF\xBB\xBF")) << probe.script;
    EXPECT_FALSE(Contains(out, "\r")) << probe.script;
  }

  // The stand-in powershell.exe of the unit tests plays recordings of these scenarios.
  for (const auto& probe : kProbes) {
    const std::optional<Lines> recorded = RecordedLines(kRecordingsDir + "/" + name + "/" + probe.recording);
    if (recorded) {
      EXPECT_EQ(*recorded, s.Expected(probe.key)) << name << "/" << probe.recording;
    }
  }
  const std::optional<Lines> processes = RecordedLines(kRecordingsDir + "/" + name + "/70-processes.txt");
  if (processes) {
    EXPECT_EQ(*processes, s.Expected("processes")) << name << "/70-processes.txt";
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ProbesOnPowerShell,
                         ::testing::Combine(::testing::ValuesIn(ScenarioNames()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param) + (std::get<1>(info.param) ? "_strict" : "_plain");
                         });

TEST(ProbesOnPowerShellScenarios, AreAllThere) {
  EXPECT_EQ(ScenarioNames(), (Lines{"absent", "failing", "full", "german", "quiet"}));
}

// A fault put into a copy of a script must fail the run with the script's name and the
// fault's line: a misspelt variable, which only strict mode turns into an error, and a
// format item without its argument, an error in either mode (inside a try block, so the
// script itself says nothing).
TEST(ProbesOnPowerShellBrokenCopy, NamesTheScriptAndLine) {
  struct Case {
    const char* script;
    const char* from;
    const char* to;
    bool strict;
    const char* message;
    const char* missingLine;  // the line of the scenario the fault takes away
  };
  const Case cases[] = {
      {"system.ps1", "($computer.TotalPhysicalMemory / 1GB)", "($computr.TotalPhysicalMemory / 1GB)", true,
       "The variable '$computr' cannot be retrieved because it has not been set.", "RAM:            15.8 GB"},
      {"system.ps1", "'RAM:            {0:N1} GB'", "'RAM:            {1:N1} GB'", false,
       "Error formatting a string: Index (zero based) must be greater than or equal to zero and less than the size of "
       "the argument list..",
       "RAM:            15.8 GB"},
      {"security.ps1", "$detection.InitialDetectionTime.ToString('yyyy-MM-dd HH:mm', $inv)",
       "$detection.InitialDetectionTime.ToString('yyyy-MM-dd HH:mm', $inv, 1)", false,
       "Cannot find an overload for \"ToString\" and the argument count: \"3\".",
       "DETECTION-OLD 2024-02-03 12:00 | Trojan:Win32/Wacatac.B!ml | file:_D:\\Games\\Velmar RO\\Gepard.dll"},
  };
  const Scenario s = Load("full");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string own = ReadAll(kScriptsDir + "/" + c.script);
    const size_t at = own.find(c.from);
    ASSERT_NE(at, std::string::npos);
    const size_t line = 1 + std::count(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    const std::string broken = own.substr(0, at) + c.to + own.substr(at + std::string(c.from).size());
    ScratchDir copy;
    copy.Write(c.script, broken);
    const StandInWindows windows(s.file, c.strict, copy.path());
    const PSResult res =
        runPS(broken, {{"CHK_CLIENT", s.Text("client")}, {"CHK_EXE", s.Text("exe")}}, std::chrono::seconds(90));

    EXPECT_EQ(windows.Faults(), Lines{std::string(c.script) + ":" + std::to_string(line) + ": " + c.message})
        << windows.Stderr();
    EXPECT_EQ(std::count(res.lines.begin(), res.lines.end(), c.missingLine), 0);
    EXPECT_FALSE(res.err) << res.err.message();
  }
}

}  // namespace
}  // namespace velmar
