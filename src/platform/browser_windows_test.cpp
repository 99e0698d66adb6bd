// The browser's pipe on Windows, where no browser can be installed for the tests: the
// test program itself stands in for the browser. Started with the pipe switch it
// answers every message through the handles named by --remote-debugging-io-pipes, as
// Chromium reads them, and it ends when asked to or when the pipe closes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gui_host.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/json.h"

namespace velmar {
namespace {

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
           {"error", json::Value::Object({{"message", "stand-in browser got " + message.value["method"].AsString()}})}});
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
  StandInBrowser(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(reads)),
                 reinterpret_cast<HANDLE>(static_cast<uintptr_t>(writes)));
  ExitProcess(0);
}();

TEST(BrowserPipeWindows, InheritedHandlesCarryMessagesBothWays) {
  Result<std::string> self = platform::ExecutablePath();
  ASSERT_TRUE(self.ok());
  testing::ScratchDir dir;
  HostSettings s;
  s.browser = self.value;
  s.userDataDir = dir.Full("profile");
  s.answerTimeout = std::chrono::seconds(30);
  Result<std::shared_ptr<WebViewHost>> created = WebViewHost::Create(s);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.err.message(), "Target.getTargets: stand-in browser got Target.getTargets");
}

}  // namespace
}  // namespace velmar
