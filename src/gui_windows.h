// The window front end: a page in a browser window, bridged to the program.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "platform/browser.h"
#include "reporter.h"
#include "util/error.h"
#include "util/json.h"

namespace velmar {

class Report;
class WebViewHost;

// Why the window could not be made: the browser that was tried (empty when none was
// found) and what went wrong with it.
struct windowFailure {
  std::string browser;
  std::string reason;
};

// Runs the window until the user closes it and returns true; false at once when no
// window could be created, with the reason in `failure`.
bool runGUI(const cliOptions& o, windowFailure& failure);

enum class fallbackAction { kEnd, kTextVersion, kTryAgain };
// Asks what to do when the window cannot start.
fallbackAction guiFallback(const windowFailure& failure);
// The question's text: without a browser, the WebView2 Runtime is what is missing;
// with one, the question names it and what failed, and offers to try again.
std::string fallbackQuestion(const windowFailure& failure);
// What guiFallback does with the answer. Without a browser Yes hands the download page
// to `open` and ends the program; with one Yes tries the window again. No runs the text
// version, anything else ends the program.
fallbackAction fallbackChoice(const windowFailure& failure, platform::Answer answer,
                              const std::function<void(const std::string& url)>& open);
// Hands a URL to the desktop; the outcome is not reported.
void openURL(const std::string& url);
// The system DPI from 96 to 480; 96 when the system does not tell or tells nonsense.
unsigned systemDPI();
unsigned dpiOrDefault(std::optional<unsigned> reported);
// n scaled from 96 DPI to `dpi`.
int scaled(int n, unsigned dpi);

// The script that calls the page function `fn` with these arguments, as JSON.
std::string pageCall(std::string_view fn, const std::vector<json::Value>& args);

// The window's Reporter: every call becomes a script that runs in the page, handed to
// the window thread in the order of the calls, from whatever thread makes them.
class guiReporter : public Reporter {
 public:
  // Takes a script to the window thread.
  using Sink = std::function<void(std::string script)>;

  explicit guiReporter(const std::shared_ptr<WebViewHost>& w);
  explicit guiReporter(Sink sink) : sink_(std::move(sink)) {}

  void Progress(std::string_view label, int64_t done, int64_t total) override;
  void ProgressDone() override;
  void Step(std::string_view id, std::string_view label) override;
  void call(std::string_view fn, const std::vector<json::Value>& args);

  // From here on the scan of `folder` is what the page is told about: its steps, its
  // last progress, and its result or failure are kept for a new document of the page.
  void beginScan(const std::string& folder);
  // Back to no scan at all, for a scan that could not start.
  void forgetScan();
  // What a new document of the page needs to show the scan: null before any scan, else
  // {"folder", "running", "steps", "progress", "result", "failed"}.
  json::Value scanState();

 private:
  void record(std::string_view fn, const std::vector<json::Value>& args);

  Sink sink_;
  std::mutex mu_;  // the scan's record, and the order in which its calls reach the page
  std::optional<json::Value> scan_;
};

// What the page gets after a scan.
struct scanResult {
  std::vector<std::string> Problems;
  std::vector<std::string> Warnings;
  std::vector<std::string> Highlights;
  std::string Report;
  std::string ReportPath;
  std::string Notice;
  bool Copied = false;

  json::Value toJSON() const;
};

// Why the page may not have `folder` scanned; none when it may. Device paths never; a
// network path only when the player typed it or the checker offered it (found it, or
// its picker returned it); otherwise any full folder path.
Error checkScanFolder(std::string_view folder, bool typed, const std::set<std::string>& offered);

// The explanation shown above a scan's results: why no manifest was used, and why the
// report could not be saved.
std::string scanNotice(bool haveManifest, const std::string& manifestErr, const Error& saveErr);

// The state shared by the page's functions and the background tasks.
class guiApp {
 public:
  guiApp(std::shared_ptr<guiReporter> g, cliOptions opts) : g(std::move(g)), opts(std::move(opts)) {}

  // The bound functions, as the page calls them.
  json::Value appInfo();
  void startPickFolder(const std::shared_ptr<guiApp>& self);
  // `typed`: the player typed the folder into the page, rather than taking one that the
  // checker found or its picker returned.
  Error startScan(const std::shared_ptr<guiApp>& self, const std::string& folder, bool typed = false);
  Error copySummary();
  void openReport();

  // The background tasks.
  void scan(const std::string& folder);
  void pickFolder();

  // Whether a scan or a folder picker still runs.
  bool tasksRunning();

  std::shared_ptr<guiReporter> g;
  cliOptions opts;

 private:
  Error startTask(const std::shared_ptr<guiApp>& self, std::function<void()> task);
  void finishScan(const std::optional<std::string>& failure);
  void scanOnce(const std::string& folder);

  std::mutex mu;
  bool busy = false;
  std::shared_ptr<const Report> last;
  std::string lastPath;
  // The folders that the checker itself offered the page: found, or from the picker.
  std::set<std::string> offered;
  // Not under mu, which guards busy, last and lastPath only.
  std::atomic<int> tasks{0};
};

// Binds the page's five functions, in their fixed order, to `app`.
Error bindApp(WebViewHost& host, const std::shared_ptr<guiApp>& app);
// The page with the icon put in.
std::string pageHTML();

}  // namespace velmar
