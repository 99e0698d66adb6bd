// The browser's pipe on Windows, where no browser can be installed for the tests: the
// test program itself stands in for the browser. Started with the pipe switch it
// answers every message through the handles named by --remote-debugging-io-pipes, as
// Chromium reads them, and it ends when asked to or when the pipe closes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gui_host.h"
#include "platform/browser.h"
#include "platform/platform.h"
#include "platform/wide_windows.h"
#include "test_util.h"
#include "util/json.h"

namespace velmar {
namespace {

VELMAR_THREADED_SUITES(BrowserPipeWindows);

constexpr wchar_t kPipeSwitch[] = L"--remote-debugging-io-pipes=";

void StandInBrowser(HANDLE in, HANDLE out) {
  std::string pending;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
    pending.append(buf, got);
    for (size_t end; (end = pending.find('\0')) != std::string::npos; pending.erase(0, end + 1)) {
      Result<json::Value> message = json::Parse(std::string_view(pending).substr(0, end));
      if (message.value["method"].AsString() == "Browser.close") return;
      json::Value answer = json::Value::Object(
          {{"id", message.value["id"]},
           {"error",
            json::Value::Object({{"message", "stand-in browser got " + message.value["method"].AsString()}})}});
      std::string bytes = answer.Write();
      bytes.push_back('\0');
      DWORD written = 0;
      WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
  }
}

// Runs before the tests: the stand-in never reaches them.
[[maybe_unused]] const bool kIsStandIn = [] {
  const std::wstring cmd = GetCommandLineW();
  const size_t at = cmd.find(kPipeSwitch);
  if (at == std::wstring::npos) return false;
  wchar_t* rest = nullptr;
  const unsigned long reads = std::wcstoul(cmd.c_str() + at + wcslen(kPipeSwitch), &rest, 10);
  const unsigned long writes = std::wcstoul(rest + 1, nullptr, 10);
  // The switch names the inherited handles by number, as the browser reads them.
  StandInBrowser(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(reads)),    // NOLINT(performance-no-int-to-ptr)
                 reinterpret_cast<HANDLE>(static_cast<uintptr_t>(writes)));  // NOLINT(performance-no-int-to-ptr)
  ExitProcess(0);
}();

TEST(BrowserPipeWindows, InheritedHandlesCarryMessagesBothWays) {
  Result<std::string> self = platform::ExecutablePath();
  ASSERT_TRUE(self.ok());
  testutil::ScratchDir dir;
  HostSettings s;
  s.browser = self.value;
  s.userDataDir = dir.Full("profile");
  s.answerTimeout = std::chrono::seconds(30);
  Result<std::shared_ptr<WebViewHost>> created = WebViewHost::Create(s);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.err.message(), "Target.getTargets: stand-in browser got Target.getTargets");
}

constexpr wchar_t kWebView2UserKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The WebView2 Runtime's per-user registration while alive. The test prefix has none of
// its own, and none is left behind.
class ScopedWebView2Registration {
 public:
  ScopedWebView2Registration(const std::string& pv, const std::string& location) {
    active_ = RegGetValueW(HKEY_CURRENT_USER, kWebView2UserKey, L"pv", RRF_RT_ANY, nullptr, nullptr, nullptr) ==
              ERROR_FILE_NOT_FOUND;
    EXPECT_TRUE(active_) << "the prefix registers a WebView2 Runtime of its own";
    if (!active_) return;
    Set(L"pv", pv);
    Set(L"location", location);
  }
  ~ScopedWebView2Registration() {
    if (active_) RegDeleteTreeW(HKEY_CURRENT_USER, kWebView2UserKey);
  }
  ScopedWebView2Registration(const ScopedWebView2Registration&) = delete;
  ScopedWebView2Registration& operator=(const ScopedWebView2Registration&) = delete;

 private:
  static void Set(const wchar_t* name, const std::string& value) {
    const std::wstring w = platform::Widen(value);
    RegSetKeyValueW(HKEY_CURRENT_USER, kWebView2UserKey, name, REG_SZ, w.c_str(),
                    static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  }

  bool active_ = false;
};

// Install folders below pf86 (Program Files (x86)), pf (Program Files) and local (the
// user's local application data); "reg" lies elsewhere and is reached only through the
// Runtime's registration.
TEST(FindBrowserWindows, EdgeThenChromeThenTheNewestWebView2Runtime) {
  const std::string runtime = "pf86/Microsoft/EdgeWebView/Application/";
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string pv, location;  // the per-user registration; none when pv is empty
    std::string want;          // empty: no browser
  };
  const Case cases[] = {
      {"Edge", {"pf86/Microsoft/Edge/Application/msedge.exe"}, "", "", "pf86/Microsoft/Edge/Application/msedge.exe"},
      {"Edge before Chrome and the Runtime",
       {"pf/Google/Chrome/Application/chrome.exe", runtime + "120.0.2210.144/msedgewebview2.exe",
        "local/Microsoft/Edge/Application/msedge.exe"},
       "",
       "",
       "local/Microsoft/Edge/Application/msedge.exe"},
      {"Chrome before the Runtime",
       {runtime + "120.0.2210.144/msedgewebview2.exe", "pf/Google/Chrome/Application/chrome.exe"},
       "",
       "",
       "pf/Google/Chrome/Application/chrome.exe"},
      {"Runtime versions side by side compare as numbers",
       {runtime + "99.0.1150.55/msedgewebview2.exe", runtime + "120.0.2210.91/msedgewebview2.exe",
        runtime + "120.0.2210.144/msedgewebview2.exe", runtime + "121.0.0.0/setup.log",
        runtime + "130.0.1/msedgewebview2.exe", runtime + "130.0.1.2.3/msedgewebview2.exe",
        runtime + "130.0.1.x/msedgewebview2.exe", runtime + "SetupMetrics/msedgewebview2.exe"},
       "",
       "",
       runtime + "120.0.2210.144/msedgewebview2.exe"},
      {"a newer per-user Runtime",
       {runtime + "120.0.2210.144/msedgewebview2.exe",
        "local/Microsoft/EdgeWebView/Application/121.0.2277.83/msedgewebview2.exe"},
       "",
       "",
       "local/Microsoft/EdgeWebView/Application/121.0.2277.83/msedgewebview2.exe"},
      {"the registration's version and folder",
       {runtime + "120.0.2210.144/msedgewebview2.exe", "reg/131.0.2903.70/msedgewebview2.exe"},
       "131.0.2903.70",
       "reg",
       "reg/131.0.2903.70/msedgewebview2.exe"},
      {"an uninstalled Runtime's registration",
       {"reg/0.0.0.0/msedgewebview2.exe", runtime + "120.0.2210.144/msedgewebview2.exe"},
       "0.0.0.0",
       "reg",
       runtime + "120.0.2210.144/msedgewebview2.exe"},
      {"a registration whose version folder is gone", {}, "131.0.2903.70", "reg", ""},
      {"no browser", {"pf86/Microsoft/Edge/Application/setup.exe", runtime + "120.0.2210.144/setup.exe"}, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::ScratchDir dir;
    for (const std::string& f : c.files) dir.Write(f);
    testutil::ScopedEnv pf86("ProgramFiles(x86)", dir.Full("pf86"));
    testutil::ScopedEnv pf("ProgramFiles", dir.Full("pf"));
    testutil::ScopedEnv local("LOCALAPPDATA", dir.Full("local"));
    std::optional<ScopedWebView2Registration> registration;
    if (!c.pv.empty()) registration.emplace(c.pv, dir.Full(c.location));
    EXPECT_EQ(platform::FindBrowser(), c.want.empty() ? "" : dir.Full(c.want));
  }
}

}  // namespace
}  // namespace velmar
