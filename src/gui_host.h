// The web view host of the window: a Chromium-family browser started as an app window
// and driven over the Chrome DevTools protocol through its pipe, with no network port.
// It offers what the window needs and no more: create the window with its web view,
// bind named functions with the promise contract, load a page from a string, evaluate
// a script, hand a job to the window thread, run until the window closes, destroy.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace velmar {

struct HostSettings {
  std::string browser;  // the program to start; empty: the platform's browser
  std::string userDataDir;
  std::string title;  // shown until the page sets its own
  int width = 1000;   // outer size in physical pixels, centred on the screen
  int height = 720;
  std::string iconPNG;    // the window's icon; empty keeps the browser's own
  bool headless = false;  // no window on the screen (tests)
  // A browser that starts cold from a hard disk may take a minute or more before it
  // answers at all: each answer while the window is set up may take this long. Once the
  // window is there, answers come quickly or not at all.
  std::chrono::milliseconds firstAnswerTimeout{90000};
  std::chrono::milliseconds answerTimeout{15000};
};

// Splits the pipe's byte stream into its NUL-terminated messages.
class MessageFramer {
 public:
  // Appends bytes and calls `message` for every message they complete.
  void Feed(std::string_view bytes, const std::function<void(std::string_view)>& message);

 private:
  std::string partial_;
};

class DevToolsConnection;

// Everything but Dispatch runs on the window thread: the thread that called Create.
class WebViewHost {
 public:
  // A bound function gets the page's arguments as a JSON list. Its result resolves the
  // page's promise; an error rejects it with the error's message.
  using BoundFunction = std::function<Result<json::Value>(const json::Value& args)>;

  // Starts the browser and opens the window. Fails when there is no browser, when it
  // does not answer within the time, or when the window cannot be set up.
  static Result<std::shared_ptr<WebViewHost>> Create(const HostSettings& settings);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Defines the global function `name` in every page loaded afterwards, before the
  // page's own script runs. Calling it returns a promise; the function runs on the
  // window thread, and its answer is delivered by a job after it has returned.
  Error Bind(const std::string& name, BoundFunction fn);
  // Replaces the page by this HTML text; no URL and no file is involved. From then on the
  // window stays on this page: a reload shows it anew, any other document that comes
  // into the window is replaced by it, the window keeps no history to go back to, and
  // windows opened from it are closed. Bound functions answer this page alone.
  Error LoadHTML(std::string_view html);
  // Evaluates a script in the page without waiting for it; dropped while the window
  // shows no document of the page (between a reload's documents, say).
  void Eval(const std::string& script);
  // Hands a job to the window thread; callable from any thread. Jobs run in the order
  // they were handed over; after the window has closed they are dropped.
  void Dispatch(std::function<void()> job);
  // Runs jobs and page calls until the window closes.
  void Run();
  // Closes the window, which ends Run.
  void Close();
  // Ends the browser and releases everything; Run must have returned.
  void Destroy();

 private:
  WebViewHost(std::shared_ptr<DevToolsConnection> conn, const HostSettings& settings);
  Error Open(const HostSettings& settings, const std::string& firstURL);
  Error OpenWindow(const HostSettings& settings, const std::string& firstURL);
  Error AttachToWindow(const std::string& firstURL);
  Error InstallPageScripts(const HostSettings& settings);
  void PlaceWindow(const HostSettings& settings);
  // False when the message says the window has gone.
  bool Handle(const json::Value& message);
  void HandlePageEvent(const std::string& method, const json::Value& params);
  void FrameNavigated(const json::Value& frame);
  void CloseForeignWindow(const json::Value& target);
  void AnswerPage(const json::Value& params);

  std::shared_ptr<DevToolsConnection> conn_;
  std::chrono::milliseconds firstTimeout_;
  std::chrono::milliseconds timeout_;
  std::string targetId_;
  std::string sessionId_;
  std::map<std::string, BoundFunction> bound_;
  // The page's document: the URL that LoadHTML loaded, the window's main frame, whether
  // the frame shows that URL now, and the frame's main script context (0: none yet).
  std::string pageURL_;
  std::string mainFrameId_;
  bool showsPage_ = false;
  int64_t pageContext_ = 0;
  bool destroyed_ = false;
};

}  // namespace velmar
