// A stand-in for a Chromium-family browser on Windows (msedge.exe, chrome.exe or the
// WebView2 Runtime's msedgewebview2.exe), for the window tests under Wine, where no such
// browser runs. The tests copy it to where the checker looks for one.
//
// Started with --remote-debugging-io-pipes=<read>,<write> it takes the two inherited pipe
// handles, answers the DevTools protocol on them (NUL-ended JSON messages) as far as the
// checker's window host uses it, and then plays the page as a person would click through
// it: the page asks appInfo when it loads; a frame inside the page asks for a scan of
// another folder (which must go unanswered); a scan of the folder that appInfo found
// starts, and at its first step the person reloads the page, whose new document asks
// appInfo again (the old document's calls must go unanswered) and follows the scan to its
// result; the summary is copied, the report opened, a second scan runs, and the window is
// closed. Closing ends the browser as a real one ends: the session detaches, the pipe
// closes, the process exits.
//
// With STANDIN_FIRST_ANSWER_MS in its environment it waits that many milliseconds before
// its first answer, as a browser starting cold from a slow disk does.
//
// Started without that switch (copied as notepad.exe, say) it only records how it was
// started and ends.
//
// Everything goes into a record beside the program, "<program>.record", one JSON object a
// line, written as it happens:
//   {"event":"start","pid":N,"args":[...],"pipes":bool,"profileExisted":bool}
//   {"event":"command","method":M}  every command the checker sent
//   {"event":"page","title":T,"bridged":[...]}  a page loaded, the functions bound in it
//   {"event":"reload"}  the person reloaded the page
//   {"event":"evaluate","expression":E,"contextId":N}  a script evaluated in the page
//   {"event":"call","name":F,"args":[...],"from":C}  a page function called; C is "page",
//                                     "frame" (a frame inside the page) or "old document"
//   {"event":"answer","name":F,"ok":bool,"value":V}  the bridge's answer to it
//   {"event":"exit","reason":R}  "window closed", "asked to close" or "pipe ended"
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode_base64.h"
#include "platform/wide_windows.h"
#include "util/json.h"
#include "util/text.h"

namespace velmar::standin {
namespace {

constexpr std::string_view kPipeSwitch = "--remote-debugging-io-pipes=";
constexpr const char* kTargetId = "page-1";
constexpr const char* kInnerFrameId = "frame-2";
// The id of calls that no document of the page makes.
constexpr int64_t kForeignCall = 1000000;
constexpr const char* kSessionId = "session-1";
constexpr int64_t kWindowId = 1;

json::Value Object(std::vector<json::Value::Member> members) { return json::Value::Object(std::move(members)); }

class Record {
 public:
  explicit Record(std::wstring path) : path_(std::move(path)) {}

  void Add(json::Value entry) const {
    std::FILE* f = _wfopen(path_.c_str(), L"ab");
    if (f == nullptr) return;
    const std::string line = entry.Write() + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }

 private:
  std::wstring path_;
};

std::wstring OwnPath() {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 2);
  return std::wstring(buf, n);
}

std::string EnvVar(const wchar_t* name) {
  wchar_t buf[64];
  const DWORD n = GetEnvironmentVariableW(name, buf, 64);
  return n > 0 && n < 64 ? platform::Narrow(std::wstring(buf, n)) : std::string();
}

// The value of the switch `name` (which ends with "="); nothing when it is absent.
std::optional<std::string> SwitchValue(const std::vector<std::string>& args, std::string_view name) {
  for (const std::string& a : args) {
    if (StartsWith(a, name)) return a.substr(name.size());
  }
  return std::nullopt;
}

// One end of the DevTools pipe: NUL-ended messages each way.
class Pipe {
 public:
  Pipe(HANDLE in, HANDLE out) : in_(in), out_(out) {}

  // The next message; nothing once the checker's end has closed.
  std::optional<json::Value> Read() {
    for (;;) {
      const size_t end = pending_.find('\0');
      if (end != std::string::npos) {
        Result<json::Value> message = json::Parse(std::string_view(pending_).substr(0, end));
        pending_.erase(0, end + 1);
        if (message.ok()) return std::move(message.value);
        continue;
      }
      char buf[65536];
      DWORD got = 0;
      if (!ReadFile(in_, buf, sizeof buf, &got, nullptr) || got == 0) return std::nullopt;
      pending_.append(buf, got);
    }
  }

  void Write(const json::Value& message) {
    std::string bytes = message.Write();
    bytes.push_back('\0');
    DWORD written = 0;
    WriteFile(out_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }

 private:
  HANDLE in_;
  HANDLE out_;
  std::string pending_;
};

// "fn(a,b)" as the checker writes its page calls, with JSON arguments: the name and the
// arguments as a list.
std::optional<std::pair<std::string, json::Value>> ParseCall(std::string_view script) {
  const size_t open = script.find('(');
  if (open == std::string_view::npos || script.empty() || script.back() != ')') return std::nullopt;
  const std::string list = "[" + std::string(script.substr(open + 1, script.size() - open - 2)) + "]";
  Result<json::Value> args = json::Parse(list);
  if (!args.ok()) return std::nullopt;
  return std::make_pair(std::string(script.substr(0, open)), std::move(args.value));
}

std::string PageTitle(std::string_view html) {
  const size_t open = html.find("<title>");
  const size_t close = html.find("</title>");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return std::string(html.substr(open + 7, close - open - 7));
}

// The browser's side of the protocol, and the page that a person clicks through.
class Browser {
 public:
  Browser(Pipe& pipe, const Record& record, std::string firstURL)
      : pipe_(pipe), record_(record), firstURL_(std::move(firstURL)) {}

  // Runs until the window is closed or the checker goes; the reason.
  std::string Play() {
    if (WaitFor([&] { return pageLoaded_; })) Clicks();
    if (!end_.empty()) return end_;
    // The person closes the window: the browser's last window goes, and the browser with
    // it.
    pipe_.Write(Object({{"method", "Target.detachedFromTarget"},
                        {"params", Object({{"sessionId", kSessionId}, {"targetId", kTargetId}})}}));
    return "window closed";
  }

 private:
  // Answers the checker until `done` holds; false when the browser must end first.
  bool WaitFor(const std::function<bool()>& done) {
    while (!done()) {
      if (!end_.empty()) return false;
      std::optional<json::Value> message = pipe_.Read();
      if (!message) {
        end_ = "pipe ended";
        return false;
      }
      Handle(*message);
    }
    return end_.empty();
  }

  // The page asks for the folder when it loads and shows it; the person starts a scan,
  // copies the summary, opens the report, goes back with "Scan again" and starts another.
  void Clicks() {
    const std::optional<json::Value> info = Call("appInfo", json::Value::Array());
    const std::string folder = info ? (*info)["folder"].AsString() : "";
    ForeignCall("frame", InnerFrameContext(), "startScan", json::Value::Array({folder + "\\System"}));
    scanEnded_ = false;
    stepSeen_ = false;
    if (!Call("startScan", json::Value::Array({folder})) || !WaitFor([&] { return stepSeen_ || scanEnded_; })) return;
    const int64_t old = context_;
    Reload();
    ForeignCall("old document", old, "appInfo", json::Value::Array());
    Call("appInfo", json::Value::Array());
    if (!WaitFor([&] { return scanEnded_; })) return;
    Call("copySummary", json::Value::Array());
    Call("openReport", json::Value::Array());
    Scan(folder);
  }

  // True once the scan's result (or its failure) has reached the page.
  bool Scan(const std::string& folder) {
    scanEnded_ = false;
    return Call("startScan", json::Value::Array({folder})) && WaitFor([&] { return scanEnded_; });
  }

  void Event(const char* method, json::Value params) {
    pipe_.Write(Object({{"method", method}, {"params", std::move(params)}, {"sessionId", kSessionId}}));
  }

  // The page's document and its main script context, as a real browser announces them.
  void NewDocument() {
    if (context_ > 1) Event("Runtime.executionContextDestroyed", Object({{"executionContextId", context_}}));
    ++context_;
    Event("Page.frameNavigated",
          Object(
              {{"frame",
                Object({{"id", kTargetId}, {"loaderId", "loader-" + std::to_string(context_)}, {"url", pageURL_}})}}));
    Event("Runtime.executionContextCreated", Object({{"context", Context(context_, kTargetId)}}));
  }

  static json::Value Context(int64_t id, const char* frame) {
    return Object({{"id", id},
                   {"origin", "null"},
                   {"name", ""},
                   {"auxData", Object({{"isDefault", true}, {"type", "default"}, {"frameId", frame}})}});
  }

  // A frame inside the page gets a script context of its own, numbered apart from the
  // page's.
  int64_t InnerFrameContext() {
    const int64_t id = 1000 + context_;
    Event("Runtime.executionContextCreated", Object({{"context", Context(id, kInnerFrameId)}}));
    return id;
  }

  // F5: the same page in a new document, with the functions bound as before.
  void Reload() {
    record_.Add(Object({{"event", "reload"}}));
    NewDocument();
  }

  // A call that the bridge must leave unanswered; nothing waits for it.
  void ForeignCall(const char* from, int64_t context, const std::string& name, json::Value args) {
    record_.Add(Object({{"event", "call"}, {"name", name}, {"args", args}, {"from", from}}));
    const std::string payload = Object({{"id", kForeignCall}, {"name", name}, {"args", std::move(args)}}).Write();
    pipe_.Write(Object({{"method", "Runtime.bindingCalled"},
                        {"params", Object({{"name", binding_}, {"payload", payload}, {"executionContextId", context}})},
                        {"sessionId", kSessionId}}));
  }

  // A page function called as the page's script calls it; the bridge's answer when it
  // came and was a success.
  std::optional<json::Value> Call(const std::string& name, json::Value args) {
    record_.Add(Object({{"event", "call"}, {"name", name}, {"args", args}, {"from", "page"}}));
    if (std::find(bridged_.begin(), bridged_.end(), name) == bridged_.end()) {
      record_.Add(Object({{"event", "answer"}, {"name", name}, {"ok", false}, {"value", name + " is not a function"}}));
      return std::nullopt;
    }
    const int64_t id = ++lastCall_;
    const std::string payload = Object({{"id", id}, {"name", name}, {"args", std::move(args)}}).Write();
    pipe_.Write(
        Object({{"method", "Runtime.bindingCalled"},
                {"params", Object({{"name", binding_}, {"payload", payload}, {"executionContextId", context_}})},
                {"sessionId", kSessionId}}));
    answered_.reset();
    if (!WaitFor([&] { return answered_ && answered_->first == id; })) return std::nullopt;
    json::Value value = answered_->second;
    record_.Add(Object({{"event", "answer"}, {"name", name}, {"ok", okAnswer_}, {"value", value}}));
    if (!okAnswer_) return std::nullopt;
    return value;
  }

  void Handle(const json::Value& message) {
    const std::string& method = message["method"].AsString();
    record_.Add(Object({{"event", "command"}, {"method", method}}));
    if (!answeredAny_) Sleep(static_cast<DWORD>(std::strtoul(EnvVar(L"STANDIN_FIRST_ANSWER_MS").c_str(), nullptr, 10)));
    answeredAny_ = true;
    const bool inSession = message["sessionId"].AsString() == kSessionId;
    const bool pageDomain = StartsWith(method, "Page.") || StartsWith(method, "Runtime.");
    Result<json::Value> result =
        pageDomain && !inSession ? Result<json::Value>(Error::New("'" + method + "' wasn't found")) : Answer(message);
    json::Value reply = Object({{"id", message["id"]}});
    if (result.ok()) {
      reply.Set("result", std::move(result.value));
    } else {
      reply.Set("error", Object({{"code", -32601}, {"message", result.err.message()}}));
    }
    if (message.Has("sessionId")) reply.Set("sessionId", message["sessionId"]);
    pipe_.Write(reply);
    AfterAnswer(method);
  }

  Result<json::Value> Answer(const json::Value& message) {
    const std::string& method = message["method"].AsString();
    const json::Value& params = message["params"];
    if (method == "Target.getTargets") {
      return Object({{"targetInfos", json::Value::Array({Object({{"targetId", kTargetId},
                                                                 {"type", "page"},
                                                                 {"title", ""},
                                                                 {"url", firstURL_},
                                                                 {"attached", false}})})}});
    }
    if (method == "Target.attachToTarget") {
      if (params["targetId"].AsString() != kTargetId || !params["flatten"].AsBool()) {
        return Error::New("only flat sessions to the page target are offered");
      }
      return Object({{"sessionId", kSessionId}});
    }
    if (method == "Runtime.addBinding") {
      binding_ = params["name"].AsString();
      return Object({});
    }
    if (method == "Page.addScriptToEvaluateOnNewDocument") {
      NewDocumentScript(params["source"].AsString());
      return Object({{"identifier", std::to_string(++lastScript_)}});
    }
    if (method == "Page.navigate") return Navigate(params["url"].AsString());
    if (method == "Runtime.evaluate") return Evaluate(params);
    if (method == "Browser.getWindowForTarget") {
      return Object(
          {{"windowId", kWindowId}, {"bounds", Object({{"left", 0}, {"top", 0}, {"width", 1000}, {"height", 720}})}});
    }
    if (method == "Browser.close") {
      end_ = "asked to close";
      return Object({});
    }
    if (method == "Page.enable" || method == "Runtime.enable" || method == "Browser.setWindowBounds" ||
        method == "Target.setDiscoverTargets" || method == "Browser.setDownloadBehavior" ||
        method == "Page.resetNavigationHistory") {
      return Object({});
    }
    return Error::New("'" + method + "' wasn't found");
  }

  // The bridge's own script and one "__velmarBind(name)" for each page function: what the
  // next page will find defined.
  void NewDocumentScript(const std::string& source) {
    std::optional<std::pair<std::string, json::Value>> call = ParseCall(source);
    if (call && call->first == "__velmarBind") {
      pendingBridged_.push_back(call->second[0].AsString());
    } else if (Contains(source, "__velmarAnswer")) {
      pendingBridge_ = true;
    }
  }

  Result<json::Value> Navigate(const std::string& url) {
    constexpr std::string_view kDataURL = "data:text/html;charset=utf-8;base64,";
    std::optional<std::string> html;
    if (StartsWith(url, kDataURL)) html = DecodeBase64(std::string_view(url).substr(kDataURL.size()));
    if (!html) return Object({{"frameId", kTargetId}, {"errorText", "net::ERR_INVALID_URL"}});
    // A new document, with the scripts registered so far.
    pageURL_ = url;
    bridged_ = pendingBridge_ && !binding_.empty() ? pendingBridged_ : std::vector<std::string>();
    record_.Add(
        Object({{"event", "page"}, {"title", PageTitle(*html)}, {"bridged", json::Value::StringArray(bridged_)}}));
    navigated_ = true;
    return Object({{"frameId", kTargetId}, {"loaderId", "loader-" + std::to_string(context_)}});
  }

  Result<json::Value> Evaluate(const json::Value& params) {
    const std::string& expression = params["expression"].AsString();
    record_.Add(Object({{"event", "evaluate"}, {"expression", expression}, {"contextId", params["contextId"]}}));
    if (params["returnByValue"].AsBool()) {
      // The window host's question about the screen: left, top, width, height, pixel ratio.
      return Object({{"result", Object({{"type", "object"}, {"value", json::Value::Array({0, 0, 1920, 1040, 1})}})}});
    }
    std::optional<std::pair<std::string, json::Value>> call = ParseCall(expression);
    if (call && call->first == "__velmarAnswer" && params["contextId"].AsInt() == context_) {
      answered_ = std::make_pair(call->second[0].AsInt(), call->second[2]);
      okAnswer_ = call->second[1].AsBool();
    } else if (call && (call->first == "ui.done" || call->first == "ui.failed")) {
      scanEnded_ = true;
    } else if (call && call->first == "ui.step") {
      stepSeen_ = true;
    }
    return Object({{"result", Object({{"type", "undefined"}})}});
  }

  // The page's load event follows the answer to Page.navigate.
  void AfterAnswer(const std::string& method) {
    if (method != "Page.navigate" || !navigated_) return;
    navigated_ = false;
    NewDocument();
    Event("Page.loadEventFired", Object({{"timestamp", 1}}));
    pageLoaded_ = true;
  }

  Pipe& pipe_;
  const Record& record_;
  std::string firstURL_;
  std::string end_;  // why the browser must end; empty while it runs
  std::string binding_;
  bool pendingBridge_ = false;
  std::vector<std::string> pendingBridged_;
  std::vector<std::string> bridged_;
  int64_t context_ = 1;
  int64_t lastScript_ = 0;
  int64_t lastCall_ = 0;
  bool navigated_ = false;
  bool pageLoaded_ = false;
  bool scanEnded_ = false;
  bool stepSeen_ = false;
  bool answeredAny_ = false;
  std::string pageURL_;
  std::optional<std::pair<int64_t, json::Value>> answered_;
  bool okAnswer_ = false;
};

HANDLE HandleFrom(std::string_view number) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(std::string(number).c_str(), nullptr, 10)));
}

bool IsPipe(HANDLE h) { return GetFileType(h) == FILE_TYPE_PIPE; }

// A real browser makes its profile folder when it is missing and writes into it.
bool UseProfile(const std::optional<std::string>& dir) {
  if (!dir) return false;
  namespace fs = std::filesystem;
  const fs::path path(platform::Widen(*dir));
  std::error_code ec;
  const bool existed = fs::is_directory(path, ec);
  fs::create_directories(path / L"Default", ec);
  if (std::FILE* f = _wfopen((path / L"Local State").c_str(), L"wb")) std::fclose(f);
  return existed;
}

int Run(const std::vector<std::string>& args) {
  const Record record(OwnPath() + L".record");
  const std::optional<std::string> pipes = SwitchValue(args, kPipeSwitch);
  const size_t comma = pipes ? pipes->find(',') : std::string::npos;
  HANDLE in = comma == std::string::npos ? INVALID_HANDLE_VALUE : HandleFrom(std::string_view(*pipes).substr(0, comma));
  HANDLE out =
      comma == std::string::npos ? INVALID_HANDLE_VALUE : HandleFrom(std::string_view(*pipes).substr(comma + 1));
  const bool piped = IsPipe(in) && IsPipe(out);
  const bool profileExisted = piped && UseProfile(SwitchValue(args, "--user-data-dir="));
  record.Add(Object({{"event", "start"},
                     {"pid", static_cast<int64_t>(GetCurrentProcessId())},
                     {"args", json::Value::StringArray(args)},
                     {"pipes", piped},
                     {"profileExisted", profileExisted}}));
  if (!piped) return 0;
  Pipe pipe(in, out);
  Browser browser(pipe, record, SwitchValue(args, "--app=").value_or("about:blank"));
  const std::string reason = browser.Play();
  record.Add(Object({{"event", "exit"}, {"reason", reason}}));
  return 0;
}

}  // namespace
}  // namespace velmar::standin

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(velmar::platform::Narrow(argv[i]));
  return velmar::standin::Run(args);
}
