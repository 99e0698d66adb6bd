/*
 * Tests the window front end from the outside, mostly without a browser. Pure helpers are checked
 * against tables of cases, while whole scans run on small client folders made in a scratch
 * directory, with the scripts meant for the page collected in a ScriptLog and compared as text.
 * The scan tests swap the process-wide reporter for the app's own, so the swap must end before the
 * app does. Scans begun with startScan run in the background, and WaitForTasks has to follow
 * before their outcome is read or the log goes away. The last test drives a real page through the
 * host.
 */
#include "gui_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "gui_host.h"
#include "gui_test_support.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/format.h"
#include "util/text.h"
#include "version.h"

namespace velmar {
namespace {

VELMAR_THREADED_SUITES(BrowserTest, GuiFallback, GuiPickFolder, GuiReporter, GuiScan);

using testutil::BrowserTest;
using testutil::ScratchDir;

// Collects the scripts a guiReporter hands to the window thread.
class ScriptLog {
 public:
  // The returned function keeps a pointer to this log, so the log must outlive the reporter and
  // any background task that still calls it. That is why the tests declare the log before the app.
  guiReporter::Sink Sink() {
    return [this](std::string script) {
      // An empty prefix means no failure is wanted; it needs its own test because every string
      // starts with the empty one. Throwing before the push keeps the failed script out of
      // Scripts(), so the log holds just what was delivered.
      if (!throwOn_.empty() && StartsWith(script, throwOn_)) throw std::runtime_error(throwWhat_);
      std::lock_guard<std::mutex> lock(mu_);
      scripts_.push_back(std::move(script));
    };
  }
  // Scripts that begin with `prefix` fail with an exception, like a broken front end.
  void ThrowOn(std::string prefix, std::string what) {
    // The sink reads both strings without taking mu_, so call this while no scan runs: before
    // startScan, or after WaitForTasks.
    throwOn_ = std::move(prefix);
    throwWhat_ = std::move(what);
  }
  // Hands out a copy made under the lock, so a caller can walk it while a scan thread goes on
  // appending.
  std::vector<std::string> Scripts() {
    std::lock_guard<std::mutex> lock(mu_);
    return scripts_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> scripts_;
  std::string throwOn_;
  std::string throwWhat_;
};

// Makes `r` the process-wide reporter while alive.
class ReporterSwap {
 public:
  // The initializer saves the old reporter before the body overwrites it. Declare the swap after
  // the app that owns `r`: locals are destroyed in reverse, so the global is put back before the
  // reporter can be freed.
  explicit ReporterSwap(Reporter* r) : previous_(reporter) { reporter = r; }
  ~ReporterSwap() { reporter = previous_; }

 private:
  Reporter* previous_;
};

// A folder that looks like a game client.
std::string MakeClient(const ScratchDir& dir) {
  // The ini names data.grf, but no such file is written. The result is a full path, as
  // checkScanFolder demands of a folder.
  dir.Write("client/Velmar.exe", "MZ game");
  dir.Write("client/data.ini", "[Data]\r\n0=data.grf\r\n");
  return dir.Full("client");
}

// With these options and no manifest in the folder, a scan ends with the notice that the official
// file list could not be loaded. The exe is the default name, the one that a manifest may replace.
cliOptions Offline() {
  cliOptions o;
  o.exe = "Velmar.exe";
  o.offline = true;
  return o;
}

// Polls every 20 ms for up to 120 s. The steady clock keeps a change of the system time from
// stretching or cutting the wait.
void WaitForTasks(guiApp& app) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (app.tasksRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A failed ASSERT returns from this helper alone, and the calling test carries on. It also
  // requires the helper to return void.
  ASSERT_FALSE(app.tasksRunning()) << "a background task did not end";
}

TEST(PageCall, ArgumentsTravelAsScriptSafeJSON) {
  struct Case {
    const char* fn;
    std::vector<json::Value> args;
    std::string script;
  };
  const Case cases[] = {
      {"ui.progress", {nullptr, -1}, "ui.progress(null,-1)"},
      {"ui.step", {"files", "Verifying game files"}, R"(ui.step("files","Verifying game files"))"},
      {"ui.step", {"system", "say \"hi\" C:\\dir"}, R"(ui.step("system","say \"hi\" C:\\dir"))"},
      {"ui.failed", {"</script><b>&"}, R"(ui.failed("\u003c/script\u003e\u003cb\u003e\u0026"))"},
      {"ui.failed", {"a\xE2\x80\xA8z"}, R"(ui.failed("a\u2028z"))"},
      {"ui.folderPicked", {"C:\\Games\\\xEB\xB2\xA8", true}, "ui.folderPicked(\"C:\\\\Games\\\\\xEB\xB2\xA8\",true)"},
      {"ui.done", {json::Value::Object({{"n", 1}})}, R"(ui.done({"n":1}))"},
  };
  for (const Case& c : cases) EXPECT_EQ(pageCall(c.fn, c.args), c.script);
}

// The page gets a percentage: 50 of 200 becomes 25. A total of 0 counts as finished and gives 100,
// where a plain division would fail. ProgressDone sends a null label with -1. No scan was begun
// here, so calls reach the page without a scan record too.
TEST(GuiReporter, TurnsProgressIntoPageCalls) {
  ScriptLog log;
  guiReporter g(log.Sink());
  g.Step("files", "Verifying game files");
  g.Progress("data.grf", 50, 200);
  g.Progress("empty", 0, 0);
  g.ProgressDone();
  EXPECT_EQ(log.Scripts(),
            (std::vector<std::string>{R"(ui.step("files","Verifying game files"))", R"(ui.progress("data.grf",25))",
                                      R"(ui.progress("empty",100))", "ui.progress(null,-1)"}));
}

TEST(SystemDPI, OnlyPlausibleValuesScaleTheWindow) {
  struct Case {
    std::optional<unsigned> reported;
    unsigned dpi;
    int width, height, minWidth, minHeight;
  };
  // Both ends of the range 96 to 480 are accepted as they are, while 0, 95 and 500 fall back to
  // 96. At 144 DPI a width of 1000 becomes 1000 * 144 / 96 = 1500.
  const Case cases[] = {
      {std::nullopt, 96, 1000, 720, 880, 640}, {96, 96, 1000, 720, 880, 640},      {120, 120, 1250, 900, 1100, 800},
      {144, 144, 1500, 1080, 1320, 960},       {480, 480, 5000, 3600, 4400, 3200}, {500, 96, 1000, 720, 880, 640},
      {95, 96, 1000, 720, 880, 640},           {0, 96, 1000, 720, 880, 640},
  };
  for (const Case& c : cases) {
    const unsigned dpi = dpiOrDefault(c.reported);
    EXPECT_EQ(dpi, c.dpi);
    EXPECT_EQ(scaled(1000, dpi), c.width);
    EXPECT_EQ(scaled(720, dpi), c.height);
    EXPECT_EQ(scaled(880, dpi), c.minWidth);
    EXPECT_EQ(scaled(640, dpi), c.minHeight);
  }
  // 1000 * 97 / 96 is 1010 after rounding down; dividing first would give 97 / 96 = 1 and leave
  // the width at 1000.
  EXPECT_EQ(scaled(1000, 97), 1010);  // the product first, then the division
}

TEST(ScanNotice, ExplainsAMissingManifestAndAnUnsavedReport) {
  const Error denied = Error::New("access is denied");
  struct Case {
    bool haveManifest;
    Error saveErr;
    std::string notice;
  };
  // The two explanations are independent and are joined by one space when both apply. The manifest
  // error "offline" is passed in all four cases, so the first and third also show that it is
  // ignored when a manifest was used.
  const Case cases[] = {
      {true, {}, ""},
      {false,
       {},
       "The official file list could not be loaded (offline), so missing or changed files cannot be detected - only "
       "damaged ones."},
      {true, denied, "The report file could not be saved: access is denied"},
      {false, denied,
       "The official file list could not be loaded (offline), so missing or changed files cannot be detected - only "
       "damaged ones. The report file could not be saved: access is denied"},
  };
  for (const Case& c : cases) EXPECT_EQ(scanNotice(c.haveManifest, "offline", c.saveErr), c.notice);
}

TEST(ScanResult, KeepsItsKeysInOrderAndListsNeverNull) {
  // Comparing the written text, not parsed values, catches a changed key order as well as a list
  // that turns into null instead of [].
  EXPECT_EQ(scanResult{}.toJSON().Write(),
            R"({"problems":[],"warnings":[],"highlights":[],"report":"","reportPath":"","notice":"","copied":false})");
  scanResult r;
  r.Problems = {"p"};
  r.Highlights = {"h1", "h2"};
  r.Copied = true;
  EXPECT_EQ(
      r.toJSON().Write(),
      R"({"problems":["p"],"warnings":[],"highlights":["h1","h2"],"report":"","reportPath":"","notice":"","copied":true})");
}

TEST(GuiScan, RunsTheCheckRunAndHandsThePageItsResult) {
  ScratchDir dir;
  const std::string client = MakeClient(dir);
  ScriptLog log;
  auto app = std::make_shared<guiApp>(std::make_shared<guiReporter>(log.Sink()), Offline());
  ReporterSwap swap(app->g.get());
  EXPECT_EQ(app->copySummary().message(), "no scan yet");

  // Called directly, not through startScan, so the scan runs on this thread and its scripts are
  // complete when the call returns.
  app->scan(client);

  const std::vector<std::string> scripts = log.Scripts();
  // With three scripts the first step, the report step and the result are separate entries, and
  // the index size() - 2 below is valid.
  ASSERT_GE(scripts.size(), 3u);
  EXPECT_EQ(scripts.front(), R"(ui.step("manifest","Getting the official file list"))");
  EXPECT_EQ(scripts[scripts.size() - 2], R"(ui.step("report","Writing the report"))");
  const std::string& done = scripts.back();
  ASSERT_TRUE(StartsWith(done, "ui.done(")) << done;
  // "ui.done(" takes 8 characters and the closing parenthesis one more, so the JSON between them
  // is size() - 9 characters long.
  Result<json::Value> res = json::Parse(done.substr(8, done.size() - 9));
  ASSERT_TRUE(res.ok()) << res.err.message();
  std::vector<std::string> keys;
  for (const auto& m : res.value.Members()) keys.push_back(m.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"problems", "warnings", "highlights", "report", "reportPath", "notice",
                                            "copied"}));
  for (const char* list : {"problems", "warnings", "highlights"}) {
    EXPECT_EQ(res.value[list].type(), json::Value::Type::kArray) << list;
  }
  EXPECT_TRUE(StartsWith(res.value["notice"].AsString(), "The official file list could not be loaded ("));
  const std::string saved = res.value["reportPath"].AsString();
  // The report is saved below the scanned folder itself, so the path must begin with the client's.
  EXPECT_TRUE(StartsWith(saved, client)) << saved;
  EXPECT_NE(testutil::ReadAll(saved).find(std::string("Velmar Client Checker v") + version), std::string::npos);
  // Rules out just the refusal given before the first scan; whether the copy itself succeeds is
  // left open.
  EXPECT_NE(app->copySummary().message(), "no scan yet");
}

// A failure of any text, even an empty one, ends the scan screen: the page must not wait
// forever.
TEST(GuiScan, AnUnexpectedFailureReachesThePageAndFreesTheScan) {
  ScratchDir dir;
  const std::string client = MakeClient(dir);
  struct Case {
    std::string what;
    std::string failed;
  };
  const Case cases[] = {{"disk on fire", R"(ui.failed("disk on fire"))"}, {"", R"(ui.failed(""))"}};
  for (const Case& c : cases) {
    ScriptLog log;
    // The exception rises out of the reporter's Step call, in the middle of the scan and on its
    // thread. The prefix matches just the folder step, so the ui.failed call that follows still
    // gets through.
    log.ThrowOn("ui.step(\"folder\"", c.what);
    auto app = std::make_shared<guiApp>(std::make_shared<guiReporter>(log.Sink()), Offline());
    ReporterSwap swap(app->g.get());

    // An Error converts to true when it holds a failure, so ASSERT_FALSE means that the scan was
    // accepted.
    ASSERT_FALSE(app->startScan(app, client));
    WaitForTasks(*app);
    std::vector<std::string> scripts = log.Scripts();
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back(), c.failed);
    for (const auto& s : scripts) EXPECT_FALSE(StartsWith(s, "ui.done")) << s;
    // A scan that failed leaves no report behind, so there is still nothing to copy.
    EXPECT_EQ(app->copySummary().message(), "no scan yet");

    // busy was cleared: the next scan is accepted.
    EXPECT_FALSE(app->startScan(app, client));
    // This second scan meets the same exception, as ThrowOn stays in force; its acceptance is what
    // counts. Waiting is still needed, because its thread uses the log, which ends with this round
    // of the loop.
    WaitForTasks(*app);
  }
}

// A new document of the page (after a reload) learns from appInfo what it missed: the
// folder, the steps and the last progress that the page was sent, then the result or the
// failure. Each scan starts a record of its own.
TEST(GuiScan, AppInfoHoldsWhatThePageWasToldOfTheLastScan) {
  ScratchDir dir;
  const std::string client = MakeClient(dir);
  dir.Write("other/readme.txt", "not a client");
  const std::string other = dir.Full("other");
  ScriptLog log;
  auto app = std::make_shared<guiApp>(std::make_shared<guiReporter>(log.Sink()), Offline());
  ReporterSwap swap(app->g.get());
  EXPECT_TRUE(app->appInfo()["scan"].isNull());

  ASSERT_FALSE(app->startScan(app, client));
  WaitForTasks(*app);
  json::Value scan = app->appInfo()["scan"];
  EXPECT_EQ(scan["folder"].AsString(), client);
  EXPECT_FALSE(scan["running"].AsBool());
  EXPECT_TRUE(scan["failed"].isNull());
  // The record keeps the arguments of each call, not its script. Passing them through pageCall
  // again must give the very scripts that were sent: all the steps in order, but just the latest
  // progress.
  std::vector<std::string> sentSteps, recordedSteps;
  std::string lastProgress = "none";
  for (const std::string& script : log.Scripts()) {
    if (StartsWith(script, "ui.step(")) sentSteps.push_back(script);
    if (StartsWith(script, "ui.progress(")) lastProgress = script;
  }
  for (const json::Value& step : scan["steps"].Items()) recordedSteps.push_back(pageCall("ui.step", step.Items()));
  EXPECT_EQ(recordedSteps, sentSteps);
  // "none" stands on both sides for a scan that sent no progress, so that case compares equal as
  // well.
  EXPECT_EQ(scan["progress"].isNull() ? "none" : pageCall("ui.progress", scan["progress"].Items()), lastProgress);
  EXPECT_EQ(pageCall("ui.done", {scan["result"]}), log.Scripts().back());

  // Set after the first scan's tasks have ended, as the sink reads the prefix without a lock.
  log.ThrowOn("ui.step(\"folder\"", "disk on fire");
  ASSERT_FALSE(app->startScan(app, other));
  WaitForTasks(*app);
  scan = app->appInfo()["scan"];
  EXPECT_EQ(scan["folder"].AsString(), other);
  EXPECT_FALSE(scan["running"].AsBool());
  // The steps of the first scan are gone, and the folder step, whose script threw, is not
  // recorded: the list holds what the page did receive.
  EXPECT_EQ(scan["steps"].Write(), R"([["manifest","Getting the official file list"]])");
  EXPECT_TRUE(scan["result"].isNull());
  EXPECT_EQ(scan["failed"].AsString(), "disk on fire");

  // A refused scan leaves the record as it was.
  EXPECT_TRUE(app->startScan(app, "\\\\.\\PhysicalDrive0", true));
  EXPECT_EQ(app->appInfo()["scan"]["folder"].AsString(), other);
}

// The manifest's main executable replaces exactly the default name, and only it.
TEST(GuiScan, TheManifestsMainExecutableReplacesOnlyTheDefault) {
  ScratchDir dir;
  dir.Write("client/Game.exe", "MZ game");
  dir.Write("client/data.ini", "[Data]\r\n0=data.grf\r\n");
  // A manifest in the client folder is used even though the run is offline. Its file list is
  // empty, so it contributes no more than the executable's name.
  dir.Write("client/velmar-manifest.json", R"({"format":1,"main_exe":"Game.exe","files":[]})");
  const std::string client = dir.Full("client");
  struct Case {
    std::string exe;
    std::string missing;  // the executable the run reports as missing, or empty
  };
  // The comparison with the default name is exact, including case: "Velmar.exe" gives way to the
  // manifest's Game.exe, which exists, while "velmar.exe" counts as a chosen name, is kept and is
  // reported missing.
  const Case cases[] = {{"Velmar.exe", ""}, {"velmar.exe", "velmar.exe"}, {"Other.exe", "Other.exe"}};
  for (const Case& c : cases) {
    ScriptLog log;
    cliOptions o = Offline();
    o.exe = c.exe;
    auto app = std::make_shared<guiApp>(std::make_shared<guiReporter>(log.Sink()), o);
    ReporterSwap swap(app->g.get());
    app->scan(client);
    // Copied on purpose: Scripts() returns a temporary, and a reference to its last element would
    // dangle after this line.
    const std::string done = log.Scripts().back();
    ASSERT_TRUE(StartsWith(done, "ui.done(")) << done;
    Result<json::Value> res = json::Parse(done.substr(8, done.size() - 9));
    ASSERT_TRUE(res.ok()) << res.err.message();
    EXPECT_EQ(res.value["notice"].AsString(), "") << c.exe;  // the manifest was found
    std::vector<std::string> missing;
    // Other problems of this tiny client are left out, so the comparison depends on the executable
    // alone.
    for (const auto& p : res.value["problems"].Items()) {
      if (p.AsString().find("is missing from the client folder") != std::string::npos) missing.push_back(p.AsString());
    }
    if (c.missing.empty()) {
      EXPECT_TRUE(missing.empty()) << c.exe << ": " << Join(missing, "\n");
      // An empty list of missing files could also mean that nothing was looked for, so the report
      // must name Game.exe as well.
      EXPECT_NE(res.value["report"].AsString().find("Game.exe"), std::string::npos) << c.exe;
    } else {
      EXPECT_EQ(missing, (std::vector<std::string>{c.missing + " is missing from the client folder"})) << c.exe;
    }
  }
}

// Without a browser the WebView2 Runtime is the cure on offer; with a browser that
// failed, the question names it and the failure, and Yes tries again instead.
TEST(GuiFallback, TheAnswersAndTheQuestionFitWhatWentWrong) {
  const windowFailure none;
  const windowFailure failed{"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
                             "the browser did not answer Target.getTargets within 90 s"};
  struct Case {
    const windowFailure* failure;
    platform::Answer answer;
    fallbackAction action;
    std::vector<std::string> opened;
  };
  // An empty browser path is what selects the first three outcomes. The callback records the URL
  // instead of opening it, and `opened` shows that just one case, Yes without a browser, hands one
  // over.
  const Case cases[] = {
      {&none, platform::Answer::kYes, fallbackAction::kEnd, {"https://go.microsoft.com/fwlink/p/?LinkId=2124703"}},
      {&none, platform::Answer::kNo, fallbackAction::kTextVersion, {}},
      {&none, platform::Answer::kCancel, fallbackAction::kEnd, {}},
      {&failed, platform::Answer::kYes, fallbackAction::kTryAgain, {}},
      {&failed, platform::Answer::kNo, fallbackAction::kTextVersion, {}},
      {&failed, platform::Answer::kCancel, fallbackAction::kEnd, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> opened;
    EXPECT_EQ(fallbackChoice(*c.failure, c.answer, [&](const std::string& url) { opened.push_back(url); }), c.action);
    EXPECT_EQ(opened, c.opened);
  }

  EXPECT_EQ(fallbackQuestion(none),
            "This checker needs the Microsoft Edge WebView2 Runtime, which is missing on this PC.\n\n"
            "Yes: open the WebView2 download page (install it, then run the checker again).\n"
            "No: run the simple text version of the checker now.");
  // The browser's name is derived from its path: msedge.exe reads as Microsoft Edge and chromium
  // as Chromium, each with the path in parentheses. For an unknown program the path itself serves
  // as the name and is not repeated.
  EXPECT_EQ(fallbackQuestion(failed), "The checker's window could not be opened in Microsoft Edge (" + failed.browser +
                                          "):\n" + failed.reason +
                                          "\n\nYes: try again.\nNo: run the simple text version of the checker now.");
  EXPECT_TRUE(StartsWith(fallbackQuestion({"/usr/bin/chromium", "x"}),
                         "The checker's window could not be opened in Chromium (/usr/bin/chromium):\nx\n"));
  EXPECT_TRUE(StartsWith(fallbackQuestion({"/opt/odd-browser", "x"}),
                         "The checker's window could not be opened in /opt/odd-browser:\nx\n"));
}

// The host checks the page's folder before anything reads it: never a device path, a
// network path only when typed or offered by the checker itself, else a full path.
TEST(CheckScanFolder, RefusesDevicePathsAndUnofferedNetworkPaths) {
  const std::string local = platform::kWindows ? "C:\\Games\\Velmar" : "/home/player/Velmar";
  // An offer covers that exact folder and not its share: \\nas\games\Other is still refused below
  // unless it was typed.
  const std::set<std::string> offered = {"\\\\nas\\games\\Velmar"};
  struct Case {
    std::string folder;
    bool typed;
    std::string refusal;  // a part of the message; empty: allowed
  };
  // Having typed the path lifts the network rule alone; device paths, control characters and
  // relative paths are refused regardless. Forward and backward slashes count alike in the
  // prefixes, so //?/C:/Games and \/.\pipe\x are device paths too. The string with the zero byte
  // is built with its length, 6, since a plain literal would end at that byte.
  const Case cases[] = {
      {local, false, ""},
      {"", false, "no folder"},
      {local + "\n", true, "control character"},
      {std::string("C:\\a\0b", 6), true, "control character"},
      {"\\\\.\\PhysicalDrive0", true, "device path"},
      {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1", true, "device path"},
      {"\\\\?\\C:\\Games", true, "device path"},
      {"//?/C:/Games", true, "device path"},
      {"\\/.\\pipe\\x", true, "device path"},
      {"\\??\\C:\\Games", true, "device path"},
      {"\\\\.", true, "device path"},
      {"\\\\nas\\games\\Velmar", false, ""},
      {"\\\\nas\\games\\Other", false, "network folder"},
      {"//nas/games/Other", false, "network folder"},
      {"\\\\nas\\games\\Other", true, ""},
      {"Velmar", true, "not a full folder path"},
      {"..", true, "not a full folder path"},
  };
  for (const Case& c : cases) {
    Error err = checkScanFolder(c.folder, c.typed, offered);
    if (c.refusal.empty()) {
      EXPECT_FALSE(err) << c.folder << ": " << err.message();
    } else {
      ASSERT_TRUE(err) << c.folder;
      // Matches a fragment of the message, enough to tell which rule refused the folder while
      // leaving the rest of the wording free.
      EXPECT_NE(err.message().find(c.refusal), std::string::npos) << c.folder << ": " << err.message();
    }
  }
}

// The folder picker takes the first line that is not blank, trimmed, and reports its
// folder; a cancelled dialog (no output) sends nothing. The desktop's dialog tool stands
// in for PowerShell here, so the tool is replaced by a script on the search path.
TEST(GuiPickFolder, ReportsTheChosenFilesFolderOrNothing) {
  if (platform::kWindows) GTEST_SKIP() << "the picker runs PowerShell's dialog on Windows";
  ScratchDir dir;
  const std::string client = MakeClient(dir);
  dir.Write("other/readme.exe", "MZ");
  testutil::ScopedEnv path("PATH", dir.Full("bin") + ":" + platform::GetEnv("PATH"));
  struct Case {
    std::string output;
    std::vector<std::string> scripts;
  };
  // In the first case the blank lines are skipped, the spaces around the path are trimmed, the
  // later line is dropped and the file name is cut off. The second argument is true for the folder
  // from MakeClient and false for one holding just readme.exe.
  const Case cases[] = {
      {"\n   \n  " + client + "/Velmar.exe  \nignored\n", {Sprintf("ui.folderPicked(%s,true)", json::Quote(client))}},
      {dir.Full("other/readme.exe") + "\n", {Sprintf("ui.folderPicked(%s,false)", json::Quote(dir.Full("other")))}},
      {"", {}},
      {"  \n\n", {}},
  };
  for (const Case& c : cases) {
    const std::string output = dir.Write("picked.txt", c.output);
    const std::string tool = dir.Write("bin/zenity", "#!/bin/sh\ncat '" + output + "'\n");
    // The script can be started as a program only with its execute permission set.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    ScriptLog log;
    guiApp app(std::make_shared<guiReporter>(log.Sink()), Offline());
    // Runs the picker on this thread, so the log is complete on return and the app can live on the
    // stack without a shared_ptr.
    app.pickFolder();
    EXPECT_EQ(log.Scripts(), c.scripts) << c.output;
  }
}

// The page's functions as the real page meets them: appInfo, copySummary before any
// scan, two quick scans, and the scan's calls arriving in order from its own thread.
TEST_F(BrowserTest, PageFunctionsKeepTheBridgeContract) {
  ScratchDir dir;
  const std::string client = MakeClient(dir);
  cliOptions o = Offline();
  o.folder = client;
  auto app = std::make_shared<guiApp>(std::make_shared<guiReporter>(host_), o);
  ReporterSwap swap(app->g.get());
  // The functions are bound before the page is loaded, because its script calls appInfo as soon as
  // it runs.
  ASSERT_FALSE(bindApp(*host_, app));
  BindFinish();
  // Both startScan calls are made without waiting in between, so the second meets a busy app.
  // ui.done may arrive before their promises settle; end() therefore waits for `scanned`, so that
  // the "scan" line is in the log before finish sends it. Until the scans are started, `scanned`
  // is a promise that never settles, and an early call could not finish the test.
  ASSERT_FALSE(host_->LoadHTML(Sprintf(R"(<script>
const DIR = %s;
const log = [];
let scanned = new Promise(() => {});
const end = () => scanned.then(() => finish(log));
window.ui = {
  step: (id) => log.push("step " + id),
  progress: () => {},
  folderPicked: () => {},
  failed: (msg) => { log.push("failed " + msg); end(); },
  done: (res) => { log.push("done " + Object.keys(res).join(",")); end(); },
};
(async () => {
  const info = await appInfo();
  log.push("info " + info.version + " " + (info.folder === DIR) + " " + info.folderOK + " " + typeof info.admin);
  try { await copySummary(); log.push("copied"); } catch (e) { log.push("copy " + e); }
  try { await startScan(42); } catch (e) { log.push("bad " + e); }
  scanned = Promise.allSettled([startScan(DIR), startScan(DIR)]).then((both) => log.push("scan " +
    both.map((r) => r.status === "fulfilled" ? String(r.value) : "rejected " + r.reason).join(" | ")));
})();
</script>)",
                                       json::Quote(client))));
  RunUntilClosed(std::chrono::seconds(120));
  // The window may close while the scan's thread is still winding up, and that has to end before
  // the reporter is swapped back.
  WaitForTasks(*app);

  std::vector<std::string> log, progress;
  for (const auto& item : finished_.Items()) {
    log.push_back(item.AsString());
    // The "scan" line is left out here and searched for below, since the replies to startScan may
    // land anywhere among the steps.
    const bool phase = StartsWith(item.AsString(), "step ") || StartsWith(item.AsString(), "done ");
    // A phase may be announced again with a new label; the order of phases is what counts.
    if (phase && (progress.empty() || progress.back() != item.AsString())) progress.push_back(item.AsString());
  }
  ASSERT_GE(log.size(), 3u);
  // The first three entries have fixed places, because the page awaits each of those calls before
  // making the next.
  EXPECT_EQ(log[0], std::string("info ") + version + " true true boolean");
  // The page appends the caught value to "copy ", so this also shows that a refusal arrives as the
  // bare message, without the "Error: " that an Error object would add.
  EXPECT_EQ(log[1], "copy no scan yet");
  EXPECT_EQ(log[2], "bad startScan: argument 1 must be a string");
  EXPECT_NE(std::find(log.begin(), log.end(), "scan null | rejected a scan is already running"), log.end())
      << Join(log, "\n");
  EXPECT_EQ(progress, (std::vector<std::string>{"step manifest", "step folder", "step files", "step crash",
                                                "step system", "step report",
                                                "done problems,warnings,highlights,report,reportPath,notice,copied"}));
}

}  // namespace
}  // namespace velmar
