/*
 * Checks the exact texts that the classifiers put into a report for given probe lines, and the
 * shape of the two process tables. The GPU and security tables run through ExpectFindings, which
 * gives each row a fresh Report and compares whole lists, so order, repeats and blanks all count.
 * The event, compatibility and process tests have loops of their own, because they also check a
 * return value, build the expected text per row, or need a section. The expected messages are
 * written out here, so a change of wording in the classifiers has to be repeated in this file.
 */
#include "interpret.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/utf8.h"

namespace velmar {
namespace {

using Lines = std::vector<std::string>;

// Runs one classifier call per case on a fresh report. Classifiers only ever add warnings
// and highlights, so a problem is always a fault.
template <typename Case, typename Classify>
void ExpectFindings(const std::vector<Case>& cases, Classify classify) {
  for (const Case& c : cases) {
    // The trace adds the row's name to a failure message. The checks are EXPECT, not ASSERT, so
    // one failing row does not stop the rows after it.
    SCOPED_TRACE(c.name);
    Report r;
    classify(r, c);
    EXPECT_EQ(r.Warnings, c.warnings);
    EXPECT_EQ(r.Highlights, c.highlights);
    EXPECT_TRUE(r.Problems.empty());
  }
}

// The form for a single adapter. The text in brackets must equal kIntelGPU without its label, and
// there is no closing full stop, so that kOtherCard can be appended directly.
const std::string kIntelWarning =
    "The game crashed on this PC and it uses an Intel graphics driver v32.x (Intel(R) UHD Graphics 620 | driver "
    "32.0.101.6129 (2024-09-24) | 1920x1080 60Hz | status OK). This driver series is widely reported to crash "
    "Ragnarok right after the Gepard screen. Try: Device Manager > Display adapters > Intel graphics > Properties > "
    "Driver > Roll Back Driver (to v31.x)";
const std::string kOtherCard =
    ", or make the game use the other graphics card (Settings > System > Display > Graphics > add Velmar.exe > High "
    "performance)";

// The label and its padding take 16 characters, "GPU:" plus 12 blanks. Rows therefore use
// substr(16) to get the text that checkGPUs reaches by dropping four characters and trimming.
const std::string kIntelGPU =
    "GPU:            Intel(R) UHD Graphics 620 | driver 32.0.101.6129 (2024-09-24) | 1920x1080 60Hz | status OK";
// Its driver is also major version 32, so this line passes the version test and only the vendor
// name keeps it from being warned about.
const std::string kNvidiaGPU =
    "GPU:            NVIDIA GeForce MX450 | driver 32.0.15.6094 (2024-08-14) | 0x0 Hz | status OK";

// Rows are filled by position, and here highlights come before warnings, the reverse of
// SecurityCase. Both have the same type, so swapped lists would still compile.
struct GPUCase {
  const char* name;
  Lines lines;
  bool crashed;
  Lines highlights;
  Lines warnings;
};

TEST(CheckGPUs, Table) {
  // The rows take away one condition at a time: no crash, version 31, version 132, another vendor,
  // no blank before the version. Each of them keeps its adapter highlight and loses only the
  // warning. In the row about blanks, "gpu:" and "CPU:" are not counted as adapters, so the hybrid
  // laptop highlight must be missing too.
  const std::vector<GPUCase> cases = {
      {"intel v32 after a crash",
       {"Windows:        Windows 11 Pro", kIntelGPU, "RAM:            15.8 GB"},
       true,
       {"GPU: " + kIntelGPU.substr(16)},
       {kIntelWarning}},
      {"intel v32 without a crash", {kIntelGPU}, false, {"GPU: " + kIntelGPU.substr(16)}, {}},
      {"intel v31",
       {"GPU: Intel(R) UHD Graphics 620 | driver 31.0.101.5333 (2024-03-01) | status OK"},
       true,
       {"GPU: Intel(R) UHD Graphics 620 | driver 31.0.101.5333 (2024-03-01) | status OK"},
       {}},
      {"intel v132 is not v32",
       {"GPU: Intel(R) Arc | driver 132.0.1.1 (2030-01-01) | status OK"},
       true,
       {"GPU: Intel(R) Arc | driver 132.0.1.1 (2030-01-01) | status OK"},
       {}},
      {"nvidia v32", {kNvidiaGPU}, true, {"GPU: " + kNvidiaGPU.substr(16)}, {}},
      {"two adapters",
       {kIntelGPU, kNvidiaGPU},
       true,
       {"GPU: " + kIntelGPU.substr(16), "GPU: " + kNvidiaGPU.substr(16),
        "this PC has more than one graphics adapter (hybrid laptop?)"},
       {kIntelWarning + kOtherCard}},
      {"two adapters, no crash",
       {kNvidiaGPU, kIntelGPU},
       false,
       {"GPU: " + kNvidiaGPU.substr(16), "GPU: " + kIntelGPU.substr(16),
        "this PC has more than one graphics adapter (hybrid laptop?)"},
       {}},
      {"surrounding blanks and letter case of the prefix",
       {"  \tGPU:   INTEL HD | driver  32.1.2 ()  ", "gpu: Intel HD | driver 32.1.2", "CPU: Intel | driver 32.1"},
       false,
       {"GPU: INTEL HD | driver  32.1.2 ()"},
       {}},
      {"no white space before the version",
       {"GPU: Intel HD | driver32.0.1 | status OK"},
       true,
       {"GPU: Intel HD | driver32.0.1 | status OK"},
       {}},
      {"no adapters",
       {"Windows:        Windows 10 Pro", "(could not collect everything: exit status 1)"},
       true,
       {},
       {}},
  };
  ExpectFindings(cases, [](Report& r, const GPUCase& c) { checkGPUs(r, c.lines, c.crashed); });
}

// Both adapters qualify, so the second one must replace the first in the warning.
TEST(CheckGPUs, LastIntelAdapterIsNamed) {
  Report r;
  checkGPUs(r, {"GPU: Intel A | driver 32.0.1 | status OK", "GPU: Intel B | driver 32.0.2 | status OK"}, true);
  // This one is an ASSERT because the next lines index the first warning, which would be out of
  // range on an empty list.
  ASSERT_EQ(r.Warnings.size(), 1u);
  // The search text runs up to the closing bracket and full stop, so it also shows that nothing
  // follows the adapter text inside the brackets.
  EXPECT_NE(r.Warnings[0].find("v32.x (Intel B | driver 32.0.2 | status OK)."), std::string::npos);
  // Two Intel adapters still count as two, so the advice about the other card is expected as well.
  EXPECT_NE(r.Warnings[0].find(kOtherCard), std::string::npos);
}

// The fixed tail of the detection warning, shared by the rows that expect one; it follows directly
// after the quoted detection.
const std::string kDetectionAdvice =
    ". If that file is now missing or broken, restore it in Windows Security > Virus & threat protection > Protection "
    "history, then add the Velmar folder to the exclusions";

// Warnings come before highlights here, unlike in GPUCase, and the root is part of the input.
struct SecurityCase {
  const char* name;
  std::string root;
  Lines lines;
  Lines warnings;
  Lines highlights;
};

TEST(ClassifySecurity, Table) {
  // The path mixes letter cases on purpose: it differs from the root "C:\Games\Velmar", yet the
  // warning has to quote it unchanged.
  const std::string detection =
      "DETECTION-RECENT 2024-11-20 18:02 | Trojan:Win32/Wacatac.B!ml | file:_c:\\GAMES\\velmar\\Gepard.dll";
  // The expected text starts at the date, because the 16 characters of "DETECTION-RECENT" and the
  // blank after them are removed.
  const std::string detectionWarning =
      "Windows Defender/antivirus acted on a game file in the last 30 days: 2024-11-20 18:02 | "
      "Trojan:Win32/Wacatac.B!ml | file:_c:\\GAMES\\velmar\\Gepard.dll" +
      kDetectionAdvice;
  // For the root "C:\" the mark becomes "c:\", so the file on C: is reported and the one on D: is
  // not. The row ending in "100%s" would come out changed if the line were used as a format
  // string. Among the antivirus lines only Avast is left: two name Defender in different letter
  // cases and the last two lack the "Antivirus installed:" prefix.
  const std::vector<SecurityCase> cases = {
      {"recent detection in the client folder, other letter case",
       "C:\\Games\\Velmar",
       {detection + "  "},
       {detectionWarning},
       {}},
      {"trailing separators of the root", "C:\\Games\\Velmar\\/\\", {detection}, {detectionWarning}, {}},
      {"recent detection elsewhere",
       "C:\\Games\\Velmar",
       {"DETECTION-RECENT 2024-11-20 18:02 | Trojan:X | file:_C:\\Users\\p\\Downloads\\Gepard.dll"},
       {},
       {}},
      {"a sibling folder is not the client folder",
       "C:\\Games\\Velmar",
       {"DETECTION-RECENT 2024-11-20 18:02 | Trojan:X | file:_C:\\Games\\Velmar2\\Gepard.dll"},
       {},
       {}},
      {"old detection in the client folder",
       "C:\\Games\\Velmar",
       {"DETECTION-OLD 2023-01-02 10:00 | Trojan:X | file:_C:\\Games\\Velmar\\Gepard.dll"},
       {},
       {}},
      {"client folder at a drive root",
       "C:\\",
       {"DETECTION-RECENT 2024-11-20 18:02 | Trojan:X | file:_C:\\Other\\x.exe",
        "DETECTION-RECENT 2024-11-20 18:03 | Trojan:X | file:_D:\\Other\\x.exe"},
       {"Windows Defender/antivirus acted on a game file in the last 30 days: 2024-11-20 18:02 | Trojan:X | "
        "file:_C:\\Other\\x.exe" +
        kDetectionAdvice},
       {}},
      {"smart app control",
       "C:\\Games\\Velmar",
       {"Smart App Control: evaluation mode", "Smart App Control: off",
        "Smart App Control: ON - it can block unsigned game files"},
       {"Smart App Control: ON - it can block unsigned game files"},
       {}},
      {"controlled folder access, percent sign kept",
       "C:\\Games\\Velmar",
       {"Controlled folder access: ON (ransomware protection) - it can block the patcher from writing files 100%s",
        "  Controlled folder access: ON (indented lines are not findings)"},
       {"Controlled folder access: ON (ransomware protection) - it can block the patcher from writing files 100%s"},
       {}},
      {"antivirus products",
       "C:\\Games\\Velmar",
       {"Antivirus installed: Windows Defender (real-time protection ON)",
        "Antivirus installed: Avast Antivirus (real-time protection ON)  ",
        "Antivirus installed: Microsoft DEFENDER for Endpoint (real-time protection off)",
        "Microsoft Defender: antivirus=True real-time=True mode=Normal",
        "Defender detection history unavailable: Access denied (running the checker as administrator may help)"},
       {},
       {"Antivirus installed: Avast Antivirus (real-time protection ON)"}},
  };
  ExpectFindings(cases, [](Report& r, const SecurityCase& c) { classifySecurity(r, c.lines, c.root); });
}

// Both the path and the root have to be lower-cased beyond ASCII; folding A to Z alone would leave
// the Cyrillic folder names different and give no warning.
TEST(ClassifySecurity, NonAsciiClientFolderMatchesInAnyLetterCase) {
  Report r;
  classifySecurity(r, {"DETECTION-RECENT 2024-11-20 18:02 | Trojan:X | file:_C:\\ИГРЫ\\Velmar\\x.dll"},
                   "C:\\игры\\velmar");
  EXPECT_EQ(r.Warnings.size(), 1u);
}

// Five events go past both limits of classifyEvents: details stop after the second event and
// headers after the third, while the count keeps going.
TEST(ClassifyEvents, FiveEvents) {
  Lines lines;
  for (int i = 1; i <= 5; ++i) {
    // The digit is appended to "2024-11-2", so the events are dated from 2024-11-21 to 2024-11-25
    // and each can be told apart in the result.
    lines.push_back("----- 2024-11-2" + std::to_string(i) + " 20:15:03 [Application Error / event 1000]");
    // This line begins with none of the three known detail prefixes, so it must not turn up among
    // the highlights.
    lines.push_back("Faulting application name: Velmar.exe, version: 0.0.0.0");
    // The blanks around the text must be trimmed; the two in front of the expected highlight are
    // added by the classifier.
    lines.push_back("  Faulting module name: mod" + std::to_string(i) + ".dll  ");
    lines.push_back("Exception code: 0xc000000" + std::to_string(i));
    lines.push_back("Fault offset: 0x0000000" + std::to_string(i));
  }
  Report r;
  EXPECT_EQ(classifyEvents(r, lines), 5);
  EXPECT_EQ(r.Warnings, Lines{"Windows recorded 5 crash/hang event(s) for the game - see 'WINDOWS CRASH/HANG EVENTS' "
                              "in the report"});
  // Nine lines are expected: a header and three details for each of two events, then the third
  // header alone. The extra brackets keep the commas inside the braces from splitting the macro's
  // arguments.
  EXPECT_EQ(r.Highlights, (Lines{
                              "Windows event 2024-11-21 20:15:03 [Application Error / event 1000]",
                              "  Faulting module name: mod1.dll",
                              "  Exception code: 0xc0000001",
                              "  Fault offset: 0x00000001",
                              "Windows event 2024-11-22 20:15:03 [Application Error / event 1000]",
                              "  Faulting module name: mod2.dll",
                              "  Exception code: 0xc0000002",
                              "  Fault offset: 0x00000002",
                              "Windows event 2024-11-23 20:15:03 [Application Error / event 1000]",
                          }));
}

TEST(ClassifyEvents, Table) {
  struct Case {
    const char* name;
    Lines lines;
    int count;
    Lines highlights;
  };
  // In the last row the dashes and blanks at both ends of the header go, but those inside the date
  // stay. The lower-case "faulting module name" is dropped, because the prefixes are compared in
  // exact letter case.
  const std::vector<Case> cases = {
      {"no events", {"No crash or hang events for the game in the last 30 days."}, 0, {}},
      {"probe failed", {"(could not collect everything: context deadline exceeded)"}, 0, {}},
      {"header dashes and blanks trimmed, details only by exact prefix",
       {"  ----- 2024-11-21 20:15:03 [Application Hang / event 1002] --  ", "faulting module name: lower.dll",
        "Exception code: 0xc0000005"},
       1,
       {"Windows event 2024-11-21 20:15:03 [Application Hang / event 1002]", "  Exception code: 0xc0000005"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    EXPECT_EQ(classifyEvents(r, c.lines), c.count);
    EXPECT_EQ(r.Highlights, c.highlights);
    // However many events there are, they share one warning, and a count of zero gives none.
    EXPECT_EQ(r.Warnings.size(), c.count > 0 ? 1u : 0u);
  }
}

// Takes the mode apart from the setting, because the warning shows the mode in upper case but
// quotes the setting as it was given.
std::string CompatWarning(const std::string& mode, const std::string& setting) {
  return "Compatibility mode " + mode + " is set (" + setting +
         "). If the game crashes, try it once with compatibility mode turned off: right-click the exe > Properties "
         "> Compatibility";
}

TEST(ClassifyCompat, Table) {
  struct Case {
    std::string setting;
    std::string mode;  // empty: no warning
  };
  // "VistaSP2" is matched whole and shown as VISTASP2. With "256COLOR WINXPSP2" only the first
  // match is named. "WIN7RTMX _WIN98 WIN95_" gives nothing, because letters and underscores are
  // word characters and leave no boundary. The percent sign in "Patch 100%.exe" must come through
  // unchanged.
  const std::vector<Case> cases = {
      {"C:\\Games\\Velmar\\Velmar.exe = ~ WINXPSP3 HIGHDPIAWARE", "WINXPSP3"},
      {"C:\\Games\\Velmar\\Velmar.exe = ~ HIGHDPIAWARE RUNASADMIN", ""},
      {"C:\\Games\\Velmar\\Setup.exe = ~ win7rtm", "WIN7RTM"},
      {"C:\\Games\\Velmar\\Setup.exe = ~ VistaSP2", "VISTASP2"},
      {"C:\\Games\\Velmar\\Setup.exe = ~ 256COLOR WINXPSP2", "256COLOR"},
      {"C:\\Games\\Velmar\\Setup.exe = ~ WIN7RTMX _WIN98 WIN95_", ""},
      {"C:\\Games\\Velmar\\Setup.exe = ~ DISABLEDXMAXIMIZEDWINDOWEDMODE 640x480", "640X480"},
      // Word boundaries are ASCII: a non-ASCII letter ends the word.
      {"C:\\Games\\Velmar\\Setup.exe = ~ WIN98\xC3\xA9", "WIN98"},
      {"C:\\Games\\Velmar\\Patch 100%.exe = ~ NT4SP5", "NT4SP5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    Report r;
    classifyCompat(r, {"COMPAT " + c.setting});
    // The highlight is expected in all rows, including those without a warning.
    EXPECT_EQ(r.Highlights, Lines{"compatibility setting: " + c.setting});
    EXPECT_EQ(r.Warnings, c.mode.empty() ? Lines{} : Lines{CompatWarning(c.mode, c.setting)});
  }
}

// A leading blank, a missing blank after the word and lower case each break the prefix. The first
// three lines contain WIN95, so a looser prefix test would show up as a warning.
TEST(ClassifyCompat, OnlyCompatLinesCount) {
  Report r;
  classifyCompat(r, {" COMPAT C:\\x.exe = ~ WIN95", "COMPATC:\\x.exe = ~ WIN95", "compat C:\\x.exe = ~ WIN95",
                     "(could not collect everything: exit status 1)"});
  EXPECT_TRUE(r.Highlights.empty());
  EXPECT_TRUE(r.Warnings.empty());
}

const char* kNoneRunning = "None of the known overlay/hook programs are running.";

TEST(ClassifyProcs, Table) {
  struct Case {
    const char* name;
    Lines procs;
    Lines section;
    Lines warnings;
  };
  // "obs" shows that part of a name is not enough. obs32 and obs64 share one description, which
  // then appears twice in the warning because repeats are kept. In the last row the tab and
  // carriage return must be gone before the lookup and before ".exe" is added.
  const std::vector<Case> cases = {
      {"a hook and a background program",
       {"ApplicationFrameHost", "Discord", "explorer", "OBS64"},
       {"Discord.exe - Discord (only if its in-game overlay is enabled) (usually harmless)",
        "OBS64.exe - OBS (game capture hook)"},
       {"Programs that inject into games are running: OBS (game capture hook). If the game crashes, close them and "
        "try again"}},
      {"empty list", {}, {kNoneRunning}, {}},
      {"only unknown programs", {"explorer", "svchost", "obs"}, {kNoneRunning}, {}},
      {"each matching process named",
       {"obs32", "obs64", "RTSS"},
       {"obs32.exe - OBS (game capture hook)", "obs64.exe - OBS (game capture hook)",
        "RTSS.exe - RivaTuner Statistics Server (overlay)"},
       {"Programs that inject into games are running: OBS (game capture hook), OBS (game capture hook), RivaTuner "
        "Statistics Server (overlay). If the game crashes, close them and try again"}},
      {"names with blanks, trimmed",
       {" NVIDIA Share ", "\tcheatengine-x86_64\r"},
       {"NVIDIA Share.exe - NVIDIA GeForce overlay (usually harmless)",
        "cheatengine-x86_64.exe - Cheat Engine (blocked by Gepard)"},
       {"Programs that inject into games are running: Cheat Engine (blocked by Gepard). If the game crashes, close "
        "them and try again"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    // The section comes from this row's own report, so no lines from an earlier row can suppress
    // the "none" message.
    Section& sec = r.Section("PROGRAMS RUNNING THAT CAN HOOK INTO GAMES");
    classifyProcs(r, sec, c.procs);
    EXPECT_EQ(sec.Lines, c.section);
    EXPECT_EQ(r.Warnings, c.warnings);
    // Running programs go to the section and the warnings only.
    EXPECT_TRUE(r.Highlights.empty());
  }
}

// Lookups use the lower-cased process name, so a key in any other form could never match.
TEST(ProcessTables, KeysAreLowerCaseNamesWithoutExe) {
  for (const auto* table : {&hookProcs(), &backgroundProcs()}) {
    // A new entry means changing this number. It also catches a key written twice in one table,
    // since a map silently keeps just one of them.
    EXPECT_EQ(table->size(), 10u);
    for (const auto& [key, description] : *table) {
      EXPECT_EQ(key, utf8::ToLower(key));
      EXPECT_FALSE(key.ends_with(".exe")) << key;
      EXPECT_FALSE(description.empty()) << key;
      // Looks each key up in the other table. classifyProcs tries the hook table first, so a
      // shared key would make its background entry unreachable.
      EXPECT_EQ(table == &hookProcs() ? backgroundProcs().count(key) : hookProcs().count(key), 0u) << key;
    }
  }
}

}  // namespace
}  // namespace velmar
