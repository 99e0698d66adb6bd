/*
 * Runs systemDiagnostics against a replacement powershell.exe and checks the sections, steps,
 * warnings and highlights that come out. StandIn puts that program first on the search path and
 * tells it through environment variables which recordings to answer from or which commands to run,
 * so it must be alive while the probes run. Recorded reads the same recordings to obtain the
 * expected section lines. Other tests take PowerShell away, look at the script texts themselves,
 * or go through runChecks to see where the phase stands in a full run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "check.h"
#include "diag_probes.h"
#include "diag_scripts.h"
#include "diag_windows.h"
#include "platform/platform.h"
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

// Cuts this source file's path at its last "src": "/w/src/diag_probes_test.cpp" leads to
// "/w/tests/recordings/full". A relative path works only from the project folder, and a file name
// that itself contains "src" would be cut in the wrong place.
std::string RecordingsDir(const std::string& scenario) {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind("src")) + "tests/recordings/" + scenario;
}

// The given folder goes first so that it wins over an installed PowerShell. The rest of the path
// is kept, and the separator depends on the platform.
std::string SearchPathWith(const std::string& dir) {
  return dir + (platform::kWindows ? ";" : ":") + platform::GetEnv("PATH");
}

// The stand-in powershell.exe first on the search path, answering from a recordings folder
// (none for an empty scenario) and running `commands` for every script.
class StandIn {
 public:
  // The old PATH is read while the argument for path_ is built, before it is replaced. Keep the
  // object in a named local: a temporary would end before the run begins.
  explicit StandIn(const std::string& scenario, const std::string& commands = "")
      : path_("PATH", SearchPathWith(VELMAR_STANDIN_DIR)),
        recordings_("STANDIN_RECORDINGS", scenario.empty() ? "" : RecordingsDir(scenario)),
        commands_("STANDIN_COMMANDS", commands) {}

 private:
  ScopedEnv path_;
  ScopedEnv recordings_;
  ScopedEnv commands_;
};

// The lines a recording answers with: everything after its first line and any "#exit N".
Lines Recorded(const std::string& scenario, const std::string& file) {
  // Line ends are unified first, so a recording checked out with Windows line ends gives the same
  // expected lines.
  Lines lines = Split(ReplaceAll(ReadAll(RecordingsDir(scenario) + "/" + file), "\r\n", "\n"), '\n');
  // The first line is removed whatever it holds, so the file needs at least one. "#exit N" is
  // recognised only directly after it; further down it would count as output.
  lines.erase(lines.begin());
  if (!lines.empty() && StartsWith(lines.front(), "#exit ")) lines.erase(lines.begin());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Only trailing empty lines are gone by now; those between facts stay, as they are part of the
  // section.
  return lines;
}

// The order is that of the probes, and the position matters: the full run pairs these titles by
// index with its recording files.
const Lines kProbeTitles = {
    "SYSTEM",
    "ANTIVIRUS / WINDOWS DEFENDER",
    "WINDOWS CRASH/HANG EVENTS FOR THE GAME (last 30 days)",
    "COMPATIBILITY SETTINGS ON GAME FILES",
    "RAGNAROK SETTINGS (registry, written by Setup)",
    "RUNTIMES",
};
// Kept apart from the other titles because this section has no step of its own and does not report
// a failed script.
const char* kProcessTitle = "PROGRAMS RUNNING THAT CAN HOOK INTO GAMES";

// The label is the title in lower case without its bracketed end: "RAGNAROK SETTINGS (registry,
// written by Setup)" is announced as "ragnarok settings".
const Lines kProbeSteps = {
    "step system|Collecting Windows information: system",
    "step system|Collecting Windows information: antivirus / windows defender",
    "step system|Collecting Windows information: windows crash/hang events for the game",
    "step system|Collecting Windows information: compatibility settings on game files",
    "step system|Collecting Windows information: ragnarok settings",
    "step system|Collecting Windows information: runtimes",
};

Lines Titles(const Report& r) {
  Lines titles;
  for (const auto& sec : r.Sections) titles.push_back(sec->Title);
  return titles;
}

Lines ProbeSteps(const RecordingReporter& rec) {
  Lines steps;
  // The prefix includes the colon and space, which leaves out the plain "Collecting Windows
  // information" step that runChecks announces for the whole phase.
  std::copy_if(rec.calls.begin(), rec.calls.end(), std::back_inserter(steps),
               [](const std::string& c) { return StartsWith(c, "step system|Collecting Windows information: "); });
  return steps;
}

// The space in the folder name is deliberate test data, as the path has to reach the scripts in
// one piece.
const char* kRoot = "D:\\Games\\Velmar RO";
const char* kExe = "VelmarRO.exe";

// Begins with a closing bracket because the graphics line stands in front of it, inside a bracket
// opened by the warning.
const std::string kIntelAdvice =
    "). This driver series is widely reported to crash Ragnarok right after the Gepard screen. Try: Device Manager > "
    "Display adapters > Intel graphics > Properties > Driver > Roll Back Driver (to v31.x)";

TEST(SystemDiagnostics, FullRunFillsEverySectionAndFeedsTheClassifiers) {
  // Must precede the call and last until its end, since the search path is consulted anew for the
  // scripts.
  StandIn standIn("full");
  RecordingReporter rec;
  Report r;
  systemDiagnostics(r, kRoot, kExe);

  Lines titles = kProbeTitles;
  titles.push_back(kProcessTitle);
  EXPECT_EQ(Titles(r), titles);
  EXPECT_EQ(ProbeSteps(rec), kProbeSteps);

  const Lines files = {"10-system.txt", "20-security.txt",          "30-events.txt",
                       "40-compat.txt", "50-ragnarok_settings.txt", "60-runtimes.txt"};
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(kProbeTitles[i]);
    const Lines want = Recorded("full", files[i]);
    // An empty recording would equal an empty section and prove nothing, so it is ruled out first.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(SectionLines(r, kProbeTitles[i]), want);
  }
  // Unlike the other sections this one does not show the script's raw lines but what the
  // classifier makes of them, with known programs only.
  EXPECT_EQ(SectionLines(r, kProcessTitle),
            (Lines{"Discord.exe - Discord (only if its in-game overlay is enabled) (usually harmless)",
                   "obs64.exe - OBS (game capture hook)", "RTSS.exe - RivaTuner Statistics Server (overlay)"}));
  // The folder "full" also answers any script that holds the client folder or the
  // executable name, which would only happen if one of them were pasted into its text.
  for (const auto& sec : r.Sections) {
    for (const auto& line : sec->Lines) EXPECT_FALSE(Contains(line, "SPLICED")) << sec->Title << ": " << line;
  }

  EXPECT_TRUE(r.Problems.empty());
  // The order follows the classifiers: security, events, graphics, compatibility, processes. The
  // graphics warning depends on the event count: two events make "crashed" true although no crash
  // log was found. Its last part, about using the other graphics card, appears here with two
  // adapters and is absent in the quiet run with one.
  EXPECT_EQ(r.Warnings,
            (Lines{
                "Controlled folder access: ON (ransomware protection) - it can block the patcher from writing files",
                // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one finding, split over lines
                "Windows Defender/antivirus acted on a game file in the last 30 days: 2024-11-20 18:02 | "
                "Trojan:Win32/Wacatac.B!ml | file:_d:\\games\\velmar ro\\Gepard.dll. If that file is now missing or "
                "broken, restore it in Windows Security > Virus & threat protection > Protection history, then add "
                "the Velmar folder to the exclusions",
                "Windows recorded 2 crash/hang event(s) for the game - see 'WINDOWS CRASH/HANG EVENTS' in the report",
                "The game crashed on this PC and it uses an Intel graphics driver v32.x (Intel(R) Iris(R) Xe Graphics "
                "| driver 32.0.101.6129 (2024-09-24) | 1920x1080 60Hz | status OK" +
                    kIntelAdvice +
                    ", or make the game use the other graphics card (Settings > System > Display > Graphics > add "
                    "Velmar.exe > High performance)",
                "Compatibility mode WINXPSP3 is set (D:\\Games\\Velmar RO\\VelmarRO.exe = ~ WINXPSP3 HIGHDPIAWARE). If "
                "the game crashes, try it once with compatibility mode turned off: right-click the exe > Properties > "
                "Compatibility",
                "Programs that inject into games are running: OBS (game capture hook), RivaTuner Statistics Server "
                "(overlay). If the game crashes, close them and try again",
            }));
  // Graphics lines stand after the events although the SYSTEM probe runs first, because checkGPUs
  // has to wait for the number of events.
  EXPECT_EQ(r.Highlights,
            (Lines{
                "Antivirus installed: Avast Antivirus (real-time protection ON)",
                "Windows event 2024-11-21 20:15:03 [Application Error / event 1000]",
                "  Faulting module name: igxelpicd32.dll, version: 32.0.101.6129, time stamp: 0x66e0c5a1",
                "  Exception code: 0xc0000005",
                "  Fault offset: 0x0012ab34",
                "Windows event 2024-11-20 19:01:44 [Application Hang / event 1002]",
                "GPU: Intel(R) Iris(R) Xe Graphics | driver 32.0.101.6129 (2024-09-24) | 1920x1080 60Hz | status OK",
                "GPU: NVIDIA GeForce MX450 | driver 32.0.15.6094 (2024-08-14) | x Hz | status OK",
                "this PC has more than one graphics adapter (hybrid laptop?)",
                "compatibility setting: D:\\Games\\Velmar RO\\VelmarRO.exe = ~ WINXPSP3 HIGHDPIAWARE",
                "compatibility setting: d:\\games\\velmar ro\\Setup.exe = ~ RUNASADMIN",
            }));
}

// The recordings are the same for both cases and contain no counted event, so the flag alone
// decides whether the Intel driver is mentioned as a warning. The graphics highlight appears
// either way.
TEST(SystemDiagnostics, CrashedFlagFromCrashLogsAlone) {
  struct Case {
    bool crashLogFound;
    Lines warnings;
  };
  const std::vector<Case> cases = {
      {false, {}},
      {true,
       {"The game crashed on this PC and it uses an Intel graphics driver v32.x (Intel(R) UHD Graphics | driver "
        "32.0.101.6129 (2024-09-24) | 1366x768 60Hz | status OK" +
        kIntelAdvice}},
  };
  StandIn standIn("quiet");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crashLogFound);
    RecordingReporter rec;
    Report r;
    // Must be set before the call, which reads it when it judges the graphics driver. In a full
    // run the crash-log phase comes earlier.
    r.CrashLogFound = c.crashLogFound;
    systemDiagnostics(r, kRoot, kExe);

    EXPECT_EQ(r.Warnings, c.warnings);
    EXPECT_EQ(r.Highlights,
              Lines{"GPU: Intel(R) UHD Graphics | driver 32.0.101.6129 (2024-09-24) | 1366x768 60Hz | status OK"});
    // A probe that answers nothing leaves its section without lines and adds no failure text.
    EXPECT_EQ(SectionLines(r, "COMPATIBILITY SETTINGS ON GAME FILES"), Lines{});
    EXPECT_EQ(SectionLines(r, "RAGNAROK SETTINGS (registry, written by Setup)"),
              Lines{"No Ragnarok settings in the registry (Setup was never saved on this PC)."});
    // A script that prints something and then fails keeps its output; the failure is added as a
    // last line with the exit status.
    EXPECT_EQ(SectionLines(r, "RUNTIMES"),
              (Lines{"Microsoft Visual C++ 2013 Redistributable (x86) - 12.0.40664 12.0.40664",
                     "(could not collect everything: exit status 1)"}));
    EXPECT_EQ(SectionLines(r, kProcessTitle), Lines{"None of the known overlay/hook programs are running."});
  }
}

TEST(SystemDiagnostics, ProbesSeeTheClientFolderAndExecutableTheProcessListNeither) {
  // Named like a hook program, so a process list that saw the variables would list it.
  const std::string exe = "RTSS";
  // Without recordings, every script just prints the two variables, which makes visible what its
  // process was given.
  StandIn standIn("", "echo-env CHK_CLIENT\necho-env CHK_EXE");
  // Both are emptied in the test's own environment, so a value seen in a section can only have
  // come with the probe and not by inheritance.
  ScopedEnv inheritedClient("CHK_CLIENT", ""), inheritedExe("CHK_EXE", "");
  RecordingReporter rec;
  Report r;
  systemDiagnostics(r, kRoot, exe);

  for (const auto& title : kProbeTitles) EXPECT_EQ(SectionLines(r, title), (Lines{kRoot, exe})) << title;
  // The process list is started with no extra variables, so it sees empty ones. Had "RTSS" come
  // through, it would be listed as a known overlay program.
  EXPECT_EQ(SectionLines(r, kProcessTitle), Lines{"None of the known overlay/hook programs are running."});
  EXPECT_TRUE(r.Warnings.empty());
}

TEST(SystemDiagnostics, WithoutPowerShellEverySectionSaysSo) {
  ScratchDir empty;
  // PATH is replaced completely by an empty folder and not merely extended, so an installed
  // PowerShell cannot be found either.
  ScopedEnv path("PATH", empty.path());
  RecordingReporter rec;
  Report r;
  systemDiagnostics(r, kRoot, kExe);

  // The steps are the same as in a successful run: a probe that cannot start is still announced.
  EXPECT_EQ(ProbeSteps(rec), kProbeSteps);
  for (const auto& title : kProbeTitles) {
    SCOPED_TRACE(title);
    const Lines lines = SectionLines(r, title);
    // Exactly one line per section is wanted, the failure itself. The message looks at the list's
    // size first, because it is built precisely when the count is wrong, which includes zero.
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
    EXPECT_TRUE(StartsWith(lines[0], "(could not collect everything: ")) << lines[0];
    EXPECT_TRUE(EndsWith(lines[0], ")")) << lines[0];
  }
  // A failed process list reads like one without known programs, since only its lines are passed
  // on and not its error.
  EXPECT_EQ(SectionLines(r, kProcessTitle), Lines{"None of the known overlay/hook programs are running."});
  // Failure lines go through the classifiers like any other output and must not turn into findings
  // about the player's computer.
  EXPECT_TRUE(r.Warnings.empty());
  EXPECT_TRUE(r.Highlights.empty());
  EXPECT_TRUE(r.Problems.empty());
}

TEST(SystemDiagnostics, ScriptsReadOnlyTheirOwnVariables) {
  struct Case {
    const char* name;
    std::string_view script;
    Lines variables;  // the $env: names it must read
  };
  const std::vector<Case> cases = {
      {"system", embedded::scriptSystem, {"CHK_CLIENT", "USERPROFILE"}},
      {"security", embedded::scriptSecurity, {}},
      {"events", embedded::scriptEvents, {"CHK_CLIENT", "CHK_EXE"}},
      {"compat", embedded::scriptCompat, {"CHK_CLIENT"}},
      {"ragnarok settings", embedded::scriptRagnarokSettings, {}},
      {"runtimes", embedded::scriptRuntimes, {}},
      {"processes", embedded::scriptProcesses, {}},
  };
  // Group 1 is the bare name after "$env:". The prefix may be in any case, as PowerShell ignores
  // case there.
  const std::regex envRef(R"(\$env:(\w+))", std::regex::icase);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The iterators point into this string, so it must outlive the loop; the copy also turns the
    // view into the type that sregex_iterator needs.
    const std::string script(c.script);
    Lines seen;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), envRef); it != std::sregex_iterator(); ++it) {
      // Repeated uses count once, but names are compared with their case, so a second spelling of
      // the same variable would show up as an extra entry.
      if (std::find(seen.begin(), seen.end(), (*it)[1].str()) == seen.end()) seen.push_back((*it)[1].str());
    }
    // The expected names must therefore be written in alphabetical order. The lists are compared
    // for equality, so a script that reads one variable more fails just like one that reads too
    // few.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, c.variables);
  }
  // Pinned word for word because this script runs outside addPS, and the classifier depends on its
  // plain output of one process name per line.
  EXPECT_EQ(embedded::scriptProcesses, "Get-Process | ForEach-Object { $_.ProcessName } | Sort-Object -Unique");
}

// The Linux build runs the same phase as the Windows one; without PowerShell it files
// the failure lines instead of facts.
TEST(CheckRun, SystemPhaseRunsLastOnEveryBuild) {
  ScratchDir client;
  client.Write("Velmar.exe", "MZ");
  ScratchDir empty;
  ScopedEnv path("PATH", empty.path());
  // NoSystem is left at its default, which must let the system phase run.
  checkOptions o;
  o.Root = client.path();
  o.MainExe = "Velmar.exe";
  o.ManifestErr = "no manifest file found";
  RecordingReporter rec;
  Report r;
  runChecks(o, r);

  Lines steps;
  std::copy_if(rec.calls.begin(), rec.calls.end(), std::back_inserter(steps),
               [](const std::string& c) { return StartsWith(c, "step "); });
  Lines want = {"step crash|Reading crash logs", "step system|Collecting Windows information"};
  want.insert(want.end(), kProbeSteps.begin(), kProbeSteps.end());
  // Guards the subtraction below: with fewer steps than wanted, the iterator would land before the
  // start of the list.
  ASSERT_GE(steps.size(), want.size());
  // Only the tail is compared, so earlier phases may change their steps freely, but nothing may
  // come after the last probe.
  EXPECT_EQ(Lines(steps.end() - static_cast<std::ptrdiff_t>(want.size()), steps.end()), want);

  Lines titles = Titles(r);
  Lines wantTitles = kProbeTitles;
  wantTitles.push_back(kProcessTitle);
  ASSERT_GE(titles.size(), wantTitles.size());
  EXPECT_EQ(Lines(titles.end() - static_cast<std::ptrdiff_t>(wantTitles.size()), titles.end()), wantTitles);
  // The sections exist even when no script could start, and the first one says why it has no
  // facts.
  EXPECT_TRUE(StartsWith(SectionLines(r, "SYSTEM").at(0), "(could not collect everything: "));
}

}  // namespace
}  // namespace velmar
