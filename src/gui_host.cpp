#include "gui_host.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/browser.h"
#include "util/encoding.h"
#include "util/format.h"

namespace velmar {
namespace {

// The one DevTools binding; the bridge script turns every bound name into a function
// that sends its calls through it.
constexpr const char* kChannel = "__velmarHost";

// Runs before the page's own script. Each call gets an id; the program answers it by
// evaluating __velmarAnswer(id, ok, value) in the same document.
constexpr const char* kBridgeScript = R"JS((() => {
  const send = globalThis.__velmarHost;
  const waiting = new Map();
  let last = 0;
  const define = (name, value) => Object.defineProperty(globalThis, name, { value });
  define("__velmarAnswer", (id, ok, value) => {
    const call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    if (ok) call.resolve(value); else call.reject(value);
  });
  define("__velmarBind", (name) => {
    globalThis[name] = (...args) => new Promise((resolve, reject) => {
      const id = ++last;
      waiting.set(id, { resolve, reject });
      send(JSON.stringify({ id, name, args }));
    });
  });
})();)JS";

// A window, not a web page: no browser context menu (with its Back and Reload), no file
// dropped onto the window opened in it, no mouse button going back or forward.
constexpr const char* kWindowOnlyScript = R"JS((() => {
  const stop = (event) => event.preventDefault();
  addEventListener("contextmenu", stop, true);
  addEventListener("dragover", (event) => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
  }, true);
  addEventListener("drop", stop, true);
  addEventListener("mouseup", (event) => { if (event.button === 3 || event.button === 4) stop(event); }, true);
})();)JS";

// An app window takes its icon from the page's icon link.
std::string IconScript(const std::string& png) {
  return Sprintf(R"JS(document.addEventListener("DOMContentLoaded", () => {
  if (document.querySelector("link[rel~='icon']")) return;
  const link = document.createElement("link");
  link.rel = "icon";
  link.href = %s;
  document.head.appendChild(link);
});)JS",
                 json::Quote("data:image/png;base64," + Base64(png)));
}

// How long the browser may take to end after being asked to, before it is ended.
constexpr auto kCloseGrace = std::chrono::seconds(5);

std::string PercentEncode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += Sprintf("%%%02X", c);
    }
  }
  return out;
}

// The window's first page: empty but for the title, until the real page is loaded.
std::string FirstURL(const std::string& title) {
  return "data:text/html," + PercentEncode("<title>" + title + "</title>");
}

std::vector<std::string> BrowserArgs(const HostSettings& s, const std::string& firstURL) {
  std::vector<std::string> args = {
      "--user-data-dir=" + s.userDataDir,
      "--no-first-run",
      "--no-default-browser-check",
      Sprintf("--window-size=%d,%d", s.width, s.height),
      // Nothing the window shows comes from the network, and the browser's own services
      // stay off it too: no host name resolves.
      "--host-resolver-rules=MAP * ~NOTFOUND",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-domain-reliability",
      "--disable-quic",
      "--disable-client-side-phishing-detection",
      "--no-pings",
      "--disable-breakpad",
      "--metrics-recording-only",
      "--password-store=basic",
      "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication",
  };
  if (s.headless) {
    args.push_back("--headless=new");
    args.push_back(firstURL);
  } else {
    args.push_back("--app=" + firstURL);
  }
  return args;
}

json::Value Params(std::vector<json::Value::Member> members) { return json::Value::Object(std::move(members)); }

}  // namespace

// ---- Framing ---------------------------------------------------------------------------

void MessageFramer::Feed(std::string_view bytes, const std::function<void(std::string_view)>& message) {
  for (;;) {
    const size_t end = bytes.find('\0');
    if (end == std::string_view::npos) break;
    if (partial_.empty()) {
      message(bytes.substr(0, end));
    } else {
      partial_.append(bytes.substr(0, end));
      message(partial_);
      partial_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
  partial_.append(bytes);
}

// ---- The DevTools connection -----------------------------------------------------------

// The pipe to the browser. A reader thread parses what the browser sends: answers go to
// the caller waiting for them, events join the window thread's queue together with the
// jobs handed over by other threads. Only the window thread writes.
class DevToolsConnection : public std::enable_shared_from_this<DevToolsConnection> {
 public:
  // An event from the browser or a job; a job when `job` is set.
  struct Item {
    json::Value message;
    std::function<void()> job;
  };

  explicit DevToolsConnection(std::unique_ptr<platform::BrowserProcess> browser) : browser_(std::move(browser)) {}

  void StartReading() {
    reader_ = std::thread([self = shared_from_this()] { self->ReadLoop(); });
  }

  Result<json::Value> Call(std::string_view method, json::Value params, const std::string& session,
                           std::chrono::milliseconds timeout) {
    const int64_t id = ++lastId_;
    {
      std::lock_guard<std::mutex> lock(mu_);
      awaited_[id];
    }
    Error sent = Write(id, method, std::move(params), session);
    std::unique_lock<std::mutex> lock(mu_);
    if (!sent) {
      cv_.wait_for(lock, timeout, [&] { return awaited_[id].has_value() || ended_; });
    }
    std::optional<json::Value> answer = std::move(awaited_[id]);
    awaited_.erase(id);
    if (sent) return sent;
    if (!answer) {
      if (ended_) return Errorf("the browser ended before it answered %s", method);
      return Errorf("the browser did not answer %s within %d s", method, static_cast<int64_t>(timeout.count() / 1000));
    }
    if (answer->Has("error")) return Errorf("%s: %s", method, (*answer)["error"]["message"].AsString());
    return (*answer)["result"];
  }

  // A command whose answer nobody waits for.
  void Send(std::string_view method, json::Value params, const std::string& session) {
    Write(++lastId_, method, std::move(params), session);
  }

  bool Post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mu_);
    if (queueClosed_) return false;
    queue_.push_back(Item{json::Value(), std::move(job)});
    cv_.notify_all();
    return true;
  }

  // The next event or job; false when the browser has ended and nothing is left.
  bool Next(Item& item) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !queue_.empty() || ended_; });
    if (queue_.empty()) return false;
    item = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }

  void CloseQueue() {
    std::lock_guard<std::mutex> lock(mu_);
    queueClosed_ = true;
    queue_.clear();
  }

  bool Ended() {
    std::lock_guard<std::mutex> lock(mu_);
    return ended_;
  }

  // Asks the browser to end, ends it when it does not, and stops reading.
  void Shutdown() {
    if (!Ended()) Send("Browser.close", Params({}), "");
    if (!browser_->WaitForExit(kCloseGrace)) {
      browser_->Kill();
      browser_->WaitForExit(std::chrono::seconds(2));
    }
    std::unique_lock<std::mutex> lock(mu_);
    const bool stopped = cv_.wait_for(lock, std::chrono::seconds(2), [&] { return ended_; });
    lock.unlock();
    if (!reader_.joinable()) return;
    // A helper process of the browser that still holds the pipe would keep the reader
    // waiting; it is left behind then, keeping this connection alive.
    if (stopped) {
      reader_.join();
    } else {
      reader_.detach();
    }
  }

 private:
  Error Write(int64_t id, std::string_view method, json::Value params, const std::string& session) {
    json::Value message = Params({{"id", id}, {"method", method}, {"params", std::move(params)}});
    if (!session.empty()) message.Set("sessionId", session);
    std::string bytes = message.Write();
    bytes.push_back('\0');
    return browser_->Write(bytes);
  }

  void ReadLoop() {
    MessageFramer framer;
    std::vector<char> buf(1 << 16);
    for (;;) {
      Result<size_t> got = browser_->Read(buf.data(), buf.size());
      if (!got.ok() || got.value == 0) break;
      framer.Feed(std::string_view(buf.data(), got.value), [&](std::string_view text) {
        Result<json::Value> message = json::Parse(text);
        if (message.ok()) Deliver(std::move(message.value));
      });
    }
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = true;
    cv_.notify_all();
  }

  void Deliver(json::Value message) {
    std::lock_guard<std::mutex> lock(mu_);
    if (message.Has("id")) {
      auto it = awaited_.find(message["id"].AsInt());
      if (it == awaited_.end()) return;
      it->second = std::move(message);
    } else {
      if (queueClosed_) return;
      queue_.push_back(Item{std::move(message), nullptr});
    }
    cv_.notify_all();
  }

  std::unique_ptr<platform::BrowserProcess> browser_;
  std::thread reader_;
  int64_t lastId_ = 0;  // window thread only

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  std::map<int64_t, std::optional<json::Value>> awaited_;
  bool ended_ = false;  // the browser's end of the pipe has closed
  bool queueClosed_ = false;
};

// ---- The host --------------------------------------------------------------------------

WebViewHost::WebViewHost(std::shared_ptr<DevToolsConnection> conn, const HostSettings& settings)
    : conn_(std::move(conn)), firstTimeout_(settings.firstAnswerTimeout), timeout_(settings.answerTimeout) {}

WebViewHost::~WebViewHost() { Destroy(); }

Result<std::shared_ptr<WebViewHost>> WebViewHost::Create(const HostSettings& settings) {
  const std::string exe = settings.browser.empty() ? platform::FindBrowser() : settings.browser;
  if (exe.empty()) return Error::New("no Chromium-family browser was found");
  const std::string firstURL = FirstURL(settings.title);
  Result<std::unique_ptr<platform::BrowserProcess>> started =
      platform::StartBrowser(exe, BrowserArgs(settings, firstURL));
  if (!started.ok()) return Errorf("starting %s: %w", exe, started.err);
  auto conn = std::make_shared<DevToolsConnection>(std::move(started.value));
  conn->StartReading();
  std::shared_ptr<WebViewHost> host(new WebViewHost(conn, settings));
  if (Error err = host->Open(settings, firstURL)) {
    host->Destroy();
    return err;
  }
  return host;
}

// Until the window is set up, every answer may take as long as a cold start needs: the
// page's renderer starts from the same slow disk as the browser.
Error WebViewHost::Open(const HostSettings& settings, const std::string& firstURL) {
  const std::chrono::milliseconds later = timeout_;
  timeout_ = firstTimeout_;
  Error err = OpenWindow(settings, firstURL);
  timeout_ = later;
  return err;
}

Error WebViewHost::OpenWindow(const HostSettings& settings, const std::string& firstURL) {
  if (Error err = AttachToWindow(firstURL)) return err;
  for (const char* domain : {"Page.enable", "Runtime.enable"}) {
    if (Error err = conn_->Call(domain, Params({}), sessionId_, timeout_).err) return err;
  }
  // Every new window is announced, so those opened from the page can be closed; nothing
  // is downloaded (a file dropped or a link followed may start a download).
  if (Error err = conn_->Call("Target.setDiscoverTargets", Params({{"discover", true}}), "", timeout_).err) {
    return err;
  }
  conn_->Send("Browser.setDownloadBehavior", Params({{"behavior", "deny"}}), "");
  if (Error err = InstallPageScripts(settings)) return err;
  PlaceWindow(settings);
  return {};
}

// Finds the window's page among the browser's targets and attaches a session to it. The
// first question also tells whether the browser answers at all; it and the wait for the
// window share one time limit.
Error WebViewHost::AttachToWindow(const std::string& firstURL) {
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  for (;;) {
    const auto left =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                 std::chrono::milliseconds(1));
    Result<json::Value> targets = conn_->Call("Target.getTargets", Params({}), "", left);
    if (!targets.ok()) return targets.err;
    for (const json::Value& t : targets.value["targetInfos"].Items()) {
      if (t["type"].AsString() != "page") continue;
      if (targetId_.empty() || t["url"].AsString() == firstURL) targetId_ = t["targetId"].AsString();
    }
    if (!targetId_.empty()) break;
    if (std::chrono::steady_clock::now() >= deadline) return Error::New("the browser opened no window");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Result<json::Value> attached =
      conn_->Call("Target.attachToTarget", Params({{"targetId", targetId_}, {"flatten", true}}), "", timeout_);
  if (!attached.ok()) return attached.err;
  sessionId_ = attached.value["sessionId"].AsString();
  return {};
}

Error WebViewHost::InstallPageScripts(const HostSettings& settings) {
  if (Error err = conn_->Call("Runtime.addBinding", Params({{"name", kChannel}}), sessionId_, timeout_).err) {
    return err;
  }
  std::vector<std::string> scripts = {kBridgeScript, kWindowOnlyScript};
  if (!settings.iconPNG.empty()) scripts.push_back(IconScript(settings.iconPNG));
  for (const std::string& source : scripts) {
    Error err =
        conn_->Call("Page.addScriptToEvaluateOnNewDocument", Params({{"source", source}}), sessionId_, timeout_).err;
    if (err) return err;
  }
  return {};
}

// Sizes the window and centres it on its screen. The browser counts in device-independent
// pixels, so the physical size is divided by the screen's device pixel ratio. A window
// that cannot be placed stays where the browser put it.
void WebViewHost::PlaceWindow(const HostSettings& settings) {
  Result<json::Value> screen =
      conn_->Call("Runtime.evaluate",
                  Params(
                      {{"expression",
                        "[screen.availLeft, screen.availTop, screen.availWidth, screen.availHeight, devicePixelRatio]"},
                       {"returnByValue", true}}),
                  sessionId_, timeout_);
  Result<json::Value> window =
      conn_->Call("Browser.getWindowForTarget", Params({{"targetId", targetId_}}), "", timeout_);
  if (!screen.ok() || !window.ok()) return;
  const json::Value& s = screen.value["result"]["value"];
  const double ratio = s[4].AsNumber() > 0 ? s[4].AsNumber() : 1.0;
  const int64_t width = std::llround(settings.width / ratio);
  const int64_t height = std::llround(settings.height / ratio);
  const int64_t left = s[0].AsInt() + std::max<int64_t>(0, (s[2].AsInt() - width) / 2);
  const int64_t top = s[1].AsInt() + std::max<int64_t>(0, (s[3].AsInt() - height) / 2);
  json::Value bounds = Params({{"left", left}, {"top", top}, {"width", width}, {"height", height}});
  conn_->Call("Browser.setWindowBounds",
              Params({{"windowId", window.value["windowId"]}, {"bounds", std::move(bounds)}}), "", timeout_);
}

Error WebViewHost::Bind(const std::string& name, BoundFunction fn) {
  bound_[name] = std::move(fn);
  const std::string source = "__velmarBind(" + json::Quote(name) + ")";
  return conn_->Call("Page.addScriptToEvaluateOnNewDocument", Params({{"source", source}}), sessionId_, timeout_).err;
}

Error WebViewHost::LoadHTML(std::string_view html) {
  const std::string url = "data:text/html;charset=utf-8;base64," + Base64(html);
  Result<json::Value> nav = conn_->Call("Page.navigate", Params({{"url", url}}), sessionId_, timeout_);
  if (!nav.ok()) return nav.err;
  if (!nav.value["errorText"].AsString().empty())
    return Errorf("loading the page: %s", nav.value["errorText"].AsString());
  pageURL_ = url;
  mainFrameId_ = nav.value["frameId"].AsString();
  return {};
}

void WebViewHost::Eval(const std::string& script) {
  // Only into the page's own document: another one must not learn what the page is told.
  if (!showsPage_ || pageContext_ == 0) return;
  conn_->Send("Runtime.evaluate", Params({{"expression", script}, {"contextId", pageContext_}}), sessionId_);
}

void WebViewHost::Dispatch(std::function<void()> job) { conn_->Post(std::move(job)); }

void WebViewHost::Run() {
  DevToolsConnection::Item item;
  while (conn_->Next(item)) {
    if (item.job) {
      item.job();
    } else if (!Handle(item.message)) {
      break;
    }
  }
  conn_->CloseQueue();
}

void WebViewHost::Close() { conn_->Send("Target.closeTarget", Params({{"targetId", targetId_}}), ""); }

void WebViewHost::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  conn_->CloseQueue();
  conn_->Shutdown();
}

bool WebViewHost::Handle(const json::Value& message) {
  const std::string& method = message["method"].AsString();
  const json::Value& params = message["params"];
  if (message["sessionId"].AsString() == sessionId_) {
    HandlePageEvent(method, params);
  } else if (method == "Target.targetCreated") {
    CloseForeignWindow(params["targetInfo"]);
  } else if (method == "Target.detachedFromTarget" && params["sessionId"].AsString() == sessionId_) {
    return false;
  }
  return true;
}

// A call is answered only when it comes from the main script context of the page's own
// document in the window's main frame. Both the document's navigation and its context
// are announced before any of its script runs, so by the time a call arrives both
// describe the document it came from. Other calls are dropped without a word.
void WebViewHost::HandlePageEvent(const std::string& method, const json::Value& params) {
  if (method == "Runtime.bindingCalled") {
    if (showsPage_ && pageContext_ != 0 && params["executionContextId"].AsInt() == pageContext_) AnswerPage(params);
  } else if (method == "Runtime.executionContextCreated") {
    const json::Value& context = params["context"];
    const json::Value& aux = context["auxData"];
    if (aux["isDefault"].AsBool() && !mainFrameId_.empty() && aux["frameId"].AsString() == mainFrameId_) {
      pageContext_ = context["id"].AsInt();
    }
  } else if (method == "Runtime.executionContextDestroyed") {
    if (params["executionContextId"].AsInt() == pageContext_) pageContext_ = 0;
  } else if (method == "Runtime.executionContextsCleared") {
    pageContext_ = 0;
  } else if (method == "Page.frameNavigated") {
    FrameNavigated(params["frame"]);
  } else if (method == "Page.loadEventFired" && showsPage_) {
    // Only once the browser has taken the page as its current entry, or the entry before
    // it would stay.
    conn_->Send("Page.resetNavigationHistory", Params({}), sessionId_);
  }
}

// Any document but the page is replaced by the page. Once loaded, the page (anew after a
// reload) loses the history behind it, so neither keys nor mouse buttons can go back or
// forward.
void WebViewHost::FrameNavigated(const json::Value& frame) {
  if (pageURL_.empty() || frame.Has("parentId") || frame["id"].AsString() != mainFrameId_) return;
  showsPage_ = frame["url"].AsString() == pageURL_;
  if (!showsPage_) conn_->Send("Page.navigate", Params({{"url", pageURL_}}), sessionId_);
}

// The window is the page's only one: a window or tab opened from it (a link, a key, a
// dropped file) is closed as it appears.
void WebViewHost::CloseForeignWindow(const json::Value& target) {
  if (target["type"].AsString() != "page" || target["targetId"].AsString() == targetId_) return;
  conn_->Send("Target.closeTarget", Params({{"targetId", target["targetId"]}}), "");
}

void WebViewHost::AnswerPage(const json::Value& params) {
  if (params["name"].AsString() != kChannel) return;
  Result<json::Value> call = json::Parse(params["payload"].AsString());
  if (!call.ok()) return;
  const std::string& name = call.value["name"].AsString();
  auto fn = bound_.find(name);
  Result<json::Value> result =
      fn == bound_.end() ? Result<json::Value>(Errorf("%s is not bound", name)) : fn->second(call.value["args"]);
  const std::string script =
      Sprintf("__velmarAnswer(%d,%s,%s)", call.value["id"].AsInt(), result.err ? "false" : "true",
              result.err ? json::Quote(result.err.message()) : result.value.Write());
  json::Value evaluate = Params({{"expression", script}, {"contextId", params["executionContextId"]}});
  conn_->Post([conn = conn_, session = sessionId_, evaluate = std::move(evaluate)] {
    conn->Send("Runtime.evaluate", evaluate, session);
  });
}

}  // namespace velmar
