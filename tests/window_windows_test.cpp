// The Windows build's window end to end under Wine, where no browser runs: the stand-in
// browser (tests/standin/browser_standin.cpp) is put where the checker looks for
// Microsoft Edge, Google Chrome or the WebView2 Runtime, Velmar-Checker.exe is started
// without options on a sample client, and the stand-in's record shows what the window
// went through: how the browser was started, what the bridge answered, every page call of
// both scans, and how it all ended.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/wide_windows.h"
#include "test_util.h"
#include "util/format.h"
#include "util/json.h"
#include "util/text.h"

namespace velmar {
namespace {

using testutil::ReadAll;
using testutil::ScratchDir;

constexpr auto kDeadline = std::chrono::seconds(300);
const std::string kStandIn = std::string(VELMAR_STANDIN_DIR) + "\\browser.exe";
const std::string kRuntime = "pf86/Microsoft/EdgeWebView/Application/";

std::vector<json::Value> ReadRecord(const std::string& path) {
  std::vector<json::Value> events;
  for (const std::string& line : Split(ReadAll(path), '\n')) {
    Result<json::Value> event = json::Parse(line);
    if (!line.empty() && event.ok()) events.push_back(std::move(event.value));
  }
  return events;
}

std::vector<json::Value> Only(const std::vector<json::Value>& events, std::string_view kind) {
  std::vector<json::Value> out;
  for (const json::Value& e : events) {
    if (e["event"].AsString() == kind) out.push_back(e);
  }
  return out;
}

std::vector<std::string> Strings(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& item : list.Items()) out.push_back(item.AsString());
  return out;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(platform::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ProcessEnded(int64_t pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return true;
  const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

// The page calls of the scans as phases: "step <id>" once for each phase in a row, "done"
// and "failed <message>".
std::vector<std::string> Phases(const std::vector<json::Value>& evaluated) {
  std::vector<std::string> phases;
  for (const json::Value& e : evaluated) {
    const std::string& script = e["expression"].AsString();
    std::string phase;
    if (StartsWith(script, "ui.step(\"")) phase = "step " + script.substr(9, script.find('"', 9) - 9);
    if (StartsWith(script, "ui.done(")) phase = "done";
    if (StartsWith(script, "ui.failed(")) phase = script;
    if (!phase.empty() && (phases.empty() || phases.back() != phase)) phases.push_back(phase);
  }
  return phases;
}

// The argument of each ui.done call.
std::vector<json::Value> Results(const std::vector<json::Value>& evaluated) {
  std::vector<json::Value> results;
  for (const json::Value& e : evaluated) {
    const std::string& script = e["expression"].AsString();
    if (!StartsWith(script, "ui.done(")) continue;
    Result<json::Value> arg = json::Parse(std::string_view(script).substr(8, script.size() - 9));
    if (arg.ok()) results.push_back(std::move(arg.value));
  }
  return results;
}

// A scratch machine: install folders, a temporary folder, a search path with the stand-in
// PowerShell and a stand-in Notepad, and a sample client whose manifest lists a file that
// is then removed.
class WindowUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"pf86", "pf", "local", "tmp", "bin"}) dir_.MakeDir(sub);
    Install("bin/notepad.exe");
    client_ = dir_.Full("client");
    platform::ProcessResult made =
        platform::RunProcess(VELMAR_MAKE_SAMPLE_EXE, {"--size", "2M", "--seed", "7", "--out", client_}, {}, kDeadline);
    ASSERT_FALSE(made.err) << made.output;
    platform::ProcessResult manifest =
        platform::RunProcess(VELMAR_CHECKER_EXE,
                             {"-make-manifest", "-no-pause", "-o", client_ + "\\velmar-manifest.json.gz", client_}, {},
                             kDeadline);
    ASSERT_FALSE(manifest.err) << manifest.output;
    ASSERT_TRUE(DeleteFileW(platform::Widen(client_ + "\\" + kRemoved).c_str()));
  }

  // The stand-in browser at `rel`; its record will lie beside it.
  std::string Install(const std::string& rel) {
    const std::string path = dir_.Write(rel);
    EXPECT_TRUE(CopyFileW(platform::Widen(kStandIn).c_str(), platform::Widen(path).c_str(), FALSE)) << path;
    return path;
  }

  // Velmar-Checker.exe without options, the client folder as its argument; the stand-in
  // browser's first answer comes after `firstAnswerMs`.
  platform::ProcessResult RunChecker(int firstAnswerMs = 0) {
    const std::string path = dir_.Full("bin") + ";" + VELMAR_STANDIN_DIR + ";" + platform::GetEnv("PATH");
    return platform::RunProcess(VELMAR_CHECKER_EXE, {client_},
                                {{"ProgramFiles(x86)", dir_.Full("pf86")},
                                 {"ProgramFiles", dir_.Full("pf")},
                                 // Wine sets a 64-bit program's ProgramFiles from this one.
                                 {"ProgramW6432", dir_.Full("pf")},
                                 {"LOCALAPPDATA", dir_.Full("local")},
                                 {"TMP", dir_.Full("tmp")},
                                 {"TEMP", dir_.Full("tmp")},
                                 {"PATH", path},
                                 {"STANDIN_RECORDINGS", VELMAR_RECORDINGS_DIR "\\quiet"},
                                 {"STANDIN_CLIPBOARD", dir_.Full("clipboard.txt")},
                                 {"STANDIN_FIRST_ANSWER_MS", std::to_string(firstAnswerMs)}},
                                kDeadline);
  }

  std::vector<std::string> Reports(const std::string& sub = "") {
    std::vector<std::string> reports;
    for (const auto& e : std::filesystem::directory_iterator(platform::Widen(client_ + sub))) {
      const std::string name = platform::Narrow(e.path().filename().wstring());
      if (StartsWith(name, "Velmar-Report-")) reports.push_back(name);
    }
    return reports;
  }

  std::vector<std::string> Records() {
    std::vector<std::string> records;
    for (const auto& e : std::filesystem::recursive_directory_iterator(platform::Widen(dir_.path()))) {
      const std::string path = platform::Narrow(e.path().wstring());
      if (EndsWith(path, ".record")) records.push_back(path);
    }
    std::sort(records.begin(), records.end());
    return records;
  }

  // A file of the sample client that its manifest lists.
  static constexpr const char* kRemoved = "System\\PetInfo.lub";

  ScratchDir dir_;
  std::string client_;
};

void ExpectStartedAsAppWindow(const json::Value& start) {
  const std::vector<std::string> args = Strings(start["args"]);
  const auto has = [&](std::string_view prefix) {
    return std::count_if(args.begin(), args.end(), [&](const std::string& a) { return StartsWith(a, prefix); });
  };
  EXPECT_TRUE(start["pipes"].AsBool()) << "both handles of --remote-debugging-io-pipes are pipes";
  EXPECT_EQ(has("--remote-debugging-pipe"), 1);
  EXPECT_EQ(has("--remote-debugging-io-pipes="), 1);
  EXPECT_EQ(has("--remote-debugging-port"), 0) << "no network port";
  EXPECT_EQ(has("--headless"), 0);
  EXPECT_EQ(has("--app=data:text/html,"), 1);
  EXPECT_EQ(has("--user-data-dir="), 1);
}

// The profile folder of this run: below the temporary folder, there while the browser
// runs (the checker makes it) and gone once the checker has ended.
void ExpectPrivateProfile(const json::Value& start, const std::string& tmp) {
  std::string profile;
  for (const std::string& a : Strings(start["args"])) {
    if (StartsWith(a, "--user-data-dir=")) profile = a.substr(16);
  }
  EXPECT_TRUE(StartsWith(profile, tmp + "\\")) << profile;
  EXPECT_TRUE(start["profileExisted"].AsBool()) << profile << " did not exist when the browser started";
  EXPECT_FALSE(Exists(profile)) << profile << " is left behind";
}

TEST_F(WindowUnderWine, EdgeChromeOrTheWebView2RuntimeShowsTheWholeRun) {
  struct Layout {
    const char* name;
    std::vector<std::string> installs;
    std::string chosen;
    int firstAnswerMs;  // a cold start, longer than any answer after it may take
  };
  const Layout layouts[] = {
      {"Edge", {"pf86/Microsoft/Edge/Application/msedge.exe"}, "pf86/Microsoft/Edge/Application/msedge.exe", 17000},
      {"Chrome", {"pf/Google/Chrome/Application/chrome.exe"}, "pf/Google/Chrome/Application/chrome.exe", 0},
      {"WebView2 Runtime",
       {kRuntime + "99.0.1150.55/msedgewebview2.exe", kRuntime + "120.0.2210.144/msedgewebview2.exe",
        kRuntime + "120.0.2210.91/msedgewebview2.exe"},
       kRuntime + "120.0.2210.144/msedgewebview2.exe",
       0},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    for (const std::string& rel : layout.installs) Install(rel);
    const platform::ProcessResult run = RunChecker(layout.firstAnswerMs);
    EXPECT_FALSE(run.err) << "the checker ends when its window is closed";
    EXPECT_EQ(run.output, "") << "the window mode writes nothing to the console";

    const std::string record = dir_.Full(layout.chosen) + ".record";
    EXPECT_EQ(Records(), (std::vector<std::string>{dir_.Full("bin/notepad.exe.record"), record}));
    const std::vector<json::Value> events = ReadRecord(record);
    const std::vector<json::Value> starts = Only(events, "start");
    ASSERT_EQ(starts.size(), 1u);
    ExpectStartedAsAppWindow(starts[0]);
    ExpectPrivateProfile(starts[0], dir_.Full("tmp"));

    const std::vector<json::Value> pages = Only(events, "page");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]["title"].AsString(), "Velmar Client Checker");
    EXPECT_EQ(Strings(pages[0]["bridged"]),
              (std::vector<std::string>{"appInfo", "pickFolder", "startScan", "copySummary", "openReport"}));

    std::vector<std::string> answers;
    for (const json::Value& a : Only(events, "answer")) {
      answers.push_back(a["name"].AsString() + (a["ok"].AsBool() ? " " + a["value"].Write() : " rejected"));
    }
    ASSERT_EQ(answers.size(), 6u) << Join(answers, "\n");
    EXPECT_EQ(answers[0], Sprintf("appInfo "
                                  "{\"version\":\"1.1.0\",\"folder\":%s,"
                                  "\"folderOK\":true,\"admin\":%s,\"scan\":null}",
                                  json::Quote(client_), json::Value(platform::IsElevated()).Write()));
    // The frame's scan of another folder was not started: the page's own one was.
    EXPECT_EQ(answers[1], "startScan null");
    EXPECT_EQ(Reports("\\System"), std::vector<std::string>{});
    // After the reload the page's new document learns of the running scan.
    ASSERT_EQ(Only(events, "reload").size(), 1u);
    const json::Value reloaded = Only(events, "answer")[2]["value"]["scan"];
    EXPECT_EQ(reloaded["folder"].AsString(), client_) << answers[2];
    EXPECT_TRUE(reloaded["running"].AsBool()) << answers[2];
    EXPECT_EQ(reloaded["steps"][size_t{0}].Write(), R"(["manifest","Getting the official file list"])");
    EXPECT_TRUE(reloaded["result"].isNull());
    EXPECT_EQ(std::vector<std::string>(answers.begin() + 3, answers.end()),
              (std::vector<std::string>{"copySummary null", "openReport null", "startScan null"}));

    const std::vector<json::Value> evaluated = Only(events, "evaluate");
    // Neither the frame nor the reloaded page's old document got an answer.
    for (const json::Value& e : evaluated) {
      EXPECT_FALSE(StartsWith(e["expression"].AsString(), "__velmarAnswer(1000000,")) << e.Write();
    }
    const std::vector<std::string> scan = {"step manifest", "step folder", "step files", "step crash",
                                           "step system",   "step report", "done"};
    std::vector<std::string> both = scan;
    both.insert(both.end(), scan.begin(), scan.end());
    EXPECT_EQ(Phases(evaluated), both);

    const std::vector<json::Value> results = Results(evaluated);
    ASSERT_EQ(results.size(), 2u);
    const json::Value& last = results[1];
    EXPECT_TRUE(Contains(Join(Strings(last["problems"]), "\n"), "PetInfo.lub")) << last.Write();
    EXPECT_EQ(last["notice"].AsString(), "") << "the client's manifest was used";
    EXPECT_TRUE(last["copied"].AsBool());
    EXPECT_FALSE(ReadAll(dir_.Full("clipboard.txt")).empty());
    const std::string saved = last["reportPath"].AsString();
    EXPECT_TRUE(StartsWith(saved, client_ + "\\Velmar-Report-")) << saved;
    EXPECT_EQ(ReadAll(saved), "\xEF\xBB\xBF" + last["report"].AsString());

    const std::vector<json::Value> opened = Only(ReadRecord(dir_.Full("bin/notepad.exe.record")), "start");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(Strings(opened[0]["args"]), std::vector<std::string>{results[0]["reportPath"].AsString()});

    const std::vector<json::Value> exits = Only(events, "exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0]["reason"].AsString(), "window closed");
    EXPECT_TRUE(ProcessEnded(starts[0]["pid"].AsInt())) << "no browser process is left behind";

    // The next layout starts from an empty machine, temporary folder included, and a
    // client without reports.
    for (const std::string& rel : layout.installs) std::filesystem::remove(platform::Widen(dir_.Full(rel)));
    std::filesystem::remove(platform::Widen(record));
    std::filesystem::remove(platform::Widen(dir_.Full("bin/notepad.exe.record")));
    std::filesystem::remove_all(platform::Widen(dir_.Full("tmp")));
    dir_.MakeDir("tmp");
    for (const std::string& name : Reports()) std::filesystem::remove(platform::Widen(client_ + "\\" + name));
  }
}

// Without any browser the question appears as before; with no display Wine's message box
// returns at once, which counts as Cancel: the program ends without a scan.
TEST_F(WindowUnderWine, WithoutABrowserTheQuestionEndsTheProgram) {
  const platform::ProcessResult run = RunChecker();
  EXPECT_FALSE(run.err);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(Records(), std::vector<std::string>{});
  EXPECT_EQ(Reports(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmar
