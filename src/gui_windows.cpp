// The window front end: the window and its page bridge, the window's reporter, the scan
// and the folder picker started from the page, and the question asked when no window
// can be opened.
#include "gui_windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "check.h"
#include "diag_windows.h"
#include "embedded.h"
#include "gui_host.h"
#include "main_locate.h"
#include "manifest_sources.h"
#include "platform/browser.h"
#include "platform/platform.h"
#include "report.h"
#include "ui.h"
#include "util/encoding.h"
#include "util/format.h"
#include "util/path.h"
#include "util/text.h"
#include "version.h"

namespace velmar {
namespace {

constexpr const char* kTitle = "Velmar Client Checker";
// The browser profile is made new for every window, under a random name that nobody
// can have prepared, and removed when the window has closed.
constexpr const char* kUserDataPrefix = "Velmar-Checker-WebView-";
constexpr const char* kWebView2DownloadURL = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
constexpr const char* kNoBrowserQuestion =
    "This checker needs the Microsoft Edge WebView2 Runtime, which is missing on this PC.\n"
    "\n"
    "Yes: open the WebView2 download page (install it, then run the checker again).\n"
    "No: run the simple text version of the checker now.";
constexpr const char* kTextVersionChoice = "No: run the simple text version of the checker now.";
constexpr auto kPickerTimeout = std::chrono::seconds(1800);

std::string FirstNonEmptyLine(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    std::string_view trimmed = TrimSpace(line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

// The failure's text when the scan stopped through an unexpected failure.
std::optional<std::string> Guarded(const std::function<void()>& work) {
  try {
    work();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown failure");
  }
}

bool IsSeparatorChar(char c) { return c == '\\' || c == '/'; }

// "\\.\", "\\?\" and "\??\" in any mix of slashes, and the bare "\\." and "\\?": the
// system's device and object names, which reach disks, pipes and devices unchecked.
bool IsDevicePath(std::string_view p) {
  if (p.size() < 3 || !IsSeparatorChar(p[0])) return false;
  const bool device = (IsSeparatorChar(p[1]) && (p[2] == '.' || p[2] == '?')) || (p[1] == '?' && p[2] == '?');
  return device && (p.size() == 3 || IsSeparatorChar(p[3]));
}

bool IsNetworkPath(std::string_view p) { return p.size() >= 2 && IsSeparatorChar(p[0]) && IsSeparatorChar(p[1]); }

bool HasControlCharacter(std::string_view p) {
  return std::any_of(p.begin(), p.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The browser as the player knows it, with where it lies.
std::string BrowserName(const std::string& exe) {
  // Either separator: the name is shown whatever system the path came from.
  const std::string base = AsciiLower(exe.substr(exe.find_last_of("\\/") + 1));
  const std::pair<const char*, const char*> names[] = {
      {"msedgewebview2", "the Microsoft Edge WebView2 Runtime"},
      {"msedge", "Microsoft Edge"},
      {"microsoft-edge", "Microsoft Edge"},
      {"chrome", "Google Chrome"},
      {"google-chrome", "Google Chrome"},
      {"chromium", "Chromium"},
  };
  for (const auto& [stem, name] : names) {
    if (base == stem || base == std::string(stem) + ".exe") return Sprintf("%s (%s)", name, exe);
  }
  return exe;
}

Result<std::string> StringArgument(const json::Value& args, size_t i, std::string_view fn) {
  if (!args[i].isString()) return Errorf("%s: argument %d must be a string", fn, static_cast<int64_t>(i + 1));
  return args[i].AsString();
}

}  // namespace

// ---- Display -------------------------------------------------------------------------

unsigned dpiOrDefault(std::optional<unsigned> reported) {
  if (reported && *reported >= 96 && *reported <= 480) return *reported;
  return 96;
}

unsigned systemDPI() { return dpiOrDefault(platform::SystemDPIFromOS()); }

int scaled(int n, unsigned dpi) { return static_cast<int>(static_cast<int64_t>(n) * dpi / 96); }

void openURL(const std::string& url) { platform::OpenURL(url); }

// ---- Calling the page ------------------------------------------------------------------

std::string pageCall(std::string_view fn, const std::vector<json::Value>& args) {
  std::vector<std::string> encoded;
  encoded.reserve(args.size());
  for (const auto& a : args) encoded.push_back(a.Write());
  return Sprintf("%s(%s)", fn, Join(encoded, ","));
}

guiReporter::guiReporter(const std::shared_ptr<WebViewHost>& w) {
  // Weak, so the window's bound functions (which hold this reporter) do not keep the
  // window alive; once it is gone, calls are dropped.
  sink_ = [weak = std::weak_ptr<WebViewHost>(w)](std::string script) {
    std::shared_ptr<WebViewHost> host = weak.lock();
    if (!host) return;
    WebViewHost* raw = host.get();  // jobs run only inside the host's Run
    host->Dispatch([raw, script = std::move(script)] { raw->Eval(script); });
  };
}

void guiReporter::call(std::string_view fn, const std::vector<json::Value>& args) {
  // Recorded and handed over together, so a new document that asks for the record
  // between two calls gets every call either in the record or after it.
  std::lock_guard<std::mutex> lock(mu_);
  sink_(pageCall(fn, args));
  record(fn, args);
}

void guiReporter::record(std::string_view fn, const std::vector<json::Value>& args) {
  if (!scan_) return;
  json::Value& s = *scan_;
  const json::Value first = args.empty() ? json::Value() : args[0];
  if (fn == "ui.step") {
    json::Value steps = s["steps"];
    steps.Push(json::Value::Array(args));
    s.Set("steps", std::move(steps));
  } else if (fn == "ui.progress") {
    s.Set("progress", json::Value::Array(args));
  } else if (fn == "ui.done") {
    s.Set("running", false);
    s.Set("result", first);
  } else if (fn == "ui.failed") {
    s.Set("running", false);
    s.Set("failed", first);
  }
}

void guiReporter::beginScan(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mu_);
  scan_ = json::Value::Object({
      {"folder", folder},
      {"running", true},
      {"steps", json::Value::Array()},
      {"progress", json::Value()},
      {"result", json::Value()},
      {"failed", json::Value()},
  });
}

void guiReporter::forgetScan() {
  std::lock_guard<std::mutex> lock(mu_);
  scan_.reset();
}

json::Value guiReporter::scanState() {
  std::lock_guard<std::mutex> lock(mu_);
  return scan_ ? *scan_ : json::Value();
}

// Labels name files and archives: outside text, shown as the report shows it.
void guiReporter::Step(std::string_view id, std::string_view label) { call("ui.step", {id, ShowText(label)}); }

void guiReporter::Progress(std::string_view label, int64_t done, int64_t total) {
  call("ui.progress", {ShowText(label), percent(done, total)});
}

void guiReporter::ProgressDone() { call("ui.progress", {nullptr, -1}); }

// ---- The scan --------------------------------------------------------------------------

json::Value scanResult::toJSON() const {
  return json::Value::Object({
      {"problems", json::Value::StringArray(Problems)},
      {"warnings", json::Value::StringArray(Warnings)},
      {"highlights", json::Value::StringArray(Highlights)},
      {"report", Report},
      {"reportPath", ReportPath},
      {"notice", Notice},
      {"copied", Copied},
  });
}

std::string scanNotice(bool haveManifest, const std::string& manifestErr, const Error& saveErr) {
  std::string notice;
  if (!haveManifest) {
    notice = Showf(
        "The official file list could not be loaded (%s), so missing or changed files cannot be detected - only "
        "damaged ones.",
        manifestErr);
  }
  if (saveErr) notice = std::string(TrimSpace(notice + Showf(" The report file could not be saved: %v", saveErr)));
  return notice;
}

void guiApp::scan(const std::string& folder) {
  finishScan(Guarded([&] { scanOnce(folder); }));
}

// The end handler: the page learns of an unexpected failure (whatever its text, even an
// empty one), then busy is cleared, on every way out.
void guiApp::finishScan(const std::optional<std::string>& failure) {
  struct ClearBusy {
    guiApp* app;
    ~ClearBusy() {
      std::lock_guard<std::mutex> lock(app->mu);
      app->busy = false;
    }
  } clear{this};
  // A failure of this call must not escape the task's thread, which would end the
  // program; busy is cleared all the same.
  if (failure) Guarded([&] { g->call("ui.failed", {ShowText(*failure)}); });
}

void guiApp::scanOnce(const std::string& folder) {
  g->Step("manifest", "Getting the official file list");
  const runRequest rq{.Root = folder, .Options = opts, .CopyUnsaved = true};
  auto report = std::make_shared<Report>();
  // The window has no console for the run's messages; its page shows the outcome.
  const runOutcome run = checkAndSave(
      rq, *report, [](const std::string&) {}, [this] { g->Step("report", "Writing the report"); });
  const Result<std::string>& saved = run.saved;

  scanResult res;
  res.Problems = report->Problems;
  res.Warnings = report->Warnings;
  res.Highlights = report->Highlights;
  res.Report = report->Text();
  res.ReportPath = saved.ok() ? saved.value : "";
  res.Notice = scanNotice(run.options.Manifest != nullptr, run.options.ManifestErr, saved.err);
  res.Copied = run.copied;
  {
    std::lock_guard<std::mutex> lock(mu);
    last = report;
    lastPath = res.ReportPath;
  }
  g->call("ui.done", {res.toJSON()});
}

void guiApp::pickFolder() {
  const std::string chosen = FirstNonEmptyLine(platform::PickProgramFile(opts.exe, kPickerTimeout));
  if (chosen.empty()) return;
  const std::string folder = path::Dir(chosen);
  {
    std::lock_guard<std::mutex> lock(mu);
    offered.insert(folder);
  }
  g->call("ui.folderPicked", {folder, looksLikeClient(folder, opts.exe)});
}

Error checkScanFolder(std::string_view folder, bool typed, const std::set<std::string>& offered) {
  if (folder.empty()) return Error::New("no folder was chosen");
  if (HasControlCharacter(folder)) return Error::New("the folder's name holds a control character");
  if (IsDevicePath(folder)) return Errorf("%s is a device path, not a folder", folder);
  if (IsNetworkPath(folder)) {
    if (typed || offered.count(std::string(folder)) > 0) return {};
    return Errorf("%s is a network folder: type it into the folder field or pick it with Browse", folder);
  }
  if (!path::IsAbs(folder)) return Errorf("%s is not a full folder path", folder);
  return {};
}

// ---- The page's functions ----------------------------------------------------------------

json::Value guiApp::appInfo() {
  const std::string folder = findClientDirQuiet(opts.folder, opts.exe);
  {
    std::lock_guard<std::mutex> lock(mu);
    offered.insert(folder);
  }
  return json::Value::Object({
      {"version", version},
      {"folder", folder},
      {"folderOK", looksLikeClient(folder, opts.exe)},
      {"admin", platform::IsElevated()},
      {"scan", g->scanState()},
  });
}

void guiApp::startPickFolder(const std::shared_ptr<guiApp>& self) {
  // "pickFolder" answers nothing; a picker that cannot start is the same as a cancel.
  // An unexpected failure inside the picker is dropped like PowerShell's errors: the
  // page hears nothing, as after a cancel.
  (void)startTask(self, [self] { Guarded([&] { self->pickFolder(); }); });
}

Error guiApp::startScan(const std::shared_ptr<guiApp>& self, const std::string& folder, bool typed) {
  {
    std::lock_guard<std::mutex> lock(mu);
    if (busy) return Error::New("a scan is already running");
    if (Error refused = checkScanFolder(folder, typed, offered)) return refused;
    busy = true;
  }
  // Before the task starts, so that none of its page calls is missing from the record.
  g->beginScan(folder);
  Error err = startTask(self, [self, folder] { self->scan(folder); });
  if (err) {
    g->forgetScan();
    std::lock_guard<std::mutex> lock(mu);
    busy = false;
  }
  return err;
}

Error guiApp::copySummary() {
  std::shared_ptr<const Report> report;
  {
    std::lock_guard<std::mutex> lock(mu);
    report = last;
  }
  if (!report) return Error::New("no scan yet");
  return copyToClipboard(report->Summary(kSummaryLimit));
}

void guiApp::openReport() {
  std::string saved;
  {
    std::lock_guard<std::mutex> lock(mu);
    saved = lastPath;
  }
  if (!saved.empty()) velmar::openReport(saved);
}

bool guiApp::tasksRunning() { return tasks > 0; }

Error guiApp::startTask(const std::shared_ptr<guiApp>& self, std::function<void()> task) {
  ++tasks;
  try {
    std::thread([self, task = std::move(task)] {
      task();
      --self->tasks;
    }).detach();
  } catch (const std::exception& e) {
    --tasks;
    return Errorf("starting a background task: %s", e.what());
  }
  return {};
}

Error bindApp(WebViewHost& host, const std::shared_ptr<guiApp>& app) {
  using Args = const json::Value&;
  const std::pair<const char*, WebViewHost::BoundFunction> functions[] = {
      {"appInfo", [app](Args) -> Result<json::Value> { return app->appInfo(); }},
      {"pickFolder",
       [app](Args) -> Result<json::Value> {
         app->startPickFolder(app);
         return json::Value();
       }},
      {"startScan",
       [app](Args args) -> Result<json::Value> {
         Result<std::string> folder = StringArgument(args, 0, "startScan");
         if (!folder.ok()) return folder.err;
         return app->startScan(app, folder.value, args[1].AsBool());
       }},
      {"copySummary", [app](Args) -> Result<json::Value> { return app->copySummary(); }},
      {"openReport",
       [app](Args) -> Result<json::Value> {
         app->openReport();
         return json::Value();
       }},
  };
  for (const auto& [name, fn] : functions) {
    if (Error err = host.Bind(name, fn)) return err;
  }
  return {};
}

// ---- The window --------------------------------------------------------------------------

std::string pageHTML() {
  std::string html(embedded::indexHTML);
  const size_t at = html.find("{{ICON}}");
  if (at != std::string::npos) html.replace(at, 8, "data:image/png;base64," + Base64(embedded::iconPNG));
  return html;
}

namespace {

// The window with its page, until it closes; false when it could not be shown.
bool runWindow(const cliOptions& o, const std::string& browser, const std::string& profile, windowFailure& failure) {
  const unsigned dpi = systemDPI();
  HostSettings settings;
  settings.browser = browser;
  settings.userDataDir = profile;
  settings.title = kTitle;
  settings.width = scaled(1000, dpi);
  settings.height = scaled(720, dpi);
  settings.iconPNG = std::string(embedded::iconPNG);
  Result<std::shared_ptr<WebViewHost>> created = WebViewHost::Create(settings);
  if (!created.ok()) {
    failure.reason = created.err.message();
    return false;
  }
  std::shared_ptr<WebViewHost> w = created.value;
  // The minimum size of scaled(880) by scaled(640) has no counterpart in a browser
  // window: neither its switches nor the DevTools protocol can set one, so this window
  // can be made smaller than WebView2's.

  auto g = std::make_shared<guiReporter>(w);
  auto app = std::make_shared<guiApp>(g, o);
  Reporter* const previous = reporter;
  reporter = g.get();
  Error err = bindApp(*w, app);
  if (!err) err = w->LoadHTML(pageHTML());
  if (err) {
    failure.reason = err.message();
    w->Destroy();
    reporter = previous;
    return false;
  }
  w->Run();
  w->Destroy();
  // A scan or picker still running is not waited for: it ends with the process, before
  // it can touch anything that the program's exit tears down.
  if (app->tasksRunning()) {
    (void)platform::RemoveTree(profile);
    std::fflush(nullptr);
    std::_Exit(0);
  }
  reporter = previous;
  return true;
}

}  // namespace

bool runGUI(const cliOptions& o, windowFailure& failure) {
  failure = {platform::FindBrowser(), ""};
  if (failure.browser.empty()) return false;
  Result<std::string> profile = platform::CreatePrivateDir(platform::TempDir(), kUserDataPrefix);
  if (!profile.ok()) {
    failure.reason = "making its profile folder: " + profile.err.message();
    return false;
  }
  const bool shown = runWindow(o, failure.browser, profile.value, failure);
  (void)platform::RemoveTree(profile.value);
  return shown;
}

std::string fallbackQuestion(const windowFailure& failure) {
  if (failure.browser.empty()) return kNoBrowserQuestion;
  return Sprintf("The checker's window could not be opened in %s:\n%s\n\nYes: try again.\n%s",
                 BrowserName(failure.browser), failure.reason, kTextVersionChoice);
}

fallbackAction fallbackChoice(const windowFailure& failure, platform::Answer answer,
                              const std::function<void(const std::string& url)>& open) {
  switch (answer) {
    case platform::Answer::kYes:
      if (!failure.browser.empty()) return fallbackAction::kTryAgain;
      open(kWebView2DownloadURL);
      return fallbackAction::kEnd;
    case platform::Answer::kNo:
      return fallbackAction::kTextVersion;
    default:
      return fallbackAction::kEnd;
  }
}

fallbackAction guiFallback(const windowFailure& failure) {
  return fallbackChoice(failure, platform::AskYesNoCancel(kTitle, fallbackQuestion(failure)), openURL);
}

}  // namespace velmar
