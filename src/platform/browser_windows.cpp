// The window's browser and desktop services on Windows.
#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/browser.h"
#include "platform/command_line_windows.h"
#include "platform/handles_windows.h"
#include "platform/platform.h"
#include "platform/system_dlls_windows.h"
#include "platform/wide_windows.h"
#include "util/format.h"

namespace velmar::platform {
namespace {

// What failed, then the system's message for the last error.
Error LastErrorOf(std::string_view what) { return Error::Wrap(std::string(what) + ": ", LastError()); }

class WindowsBrowser : public BrowserProcess {
 public:
  WindowsBrowser(HANDLE process, HANDLE toBrowser, HANDLE fromBrowser)
      : process_(process), to_(toBrowser), from_(fromBrowser) {}

  ~WindowsBrowser() override {
    to_.reset();
    from_.reset();
    if (!WaitForExit(std::chrono::milliseconds(0))) Kill();
  }

  Error Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD chunk = bytes.size() > 65536 ? 65536 : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!::WriteFile(to_.get(), bytes.data(), chunk, &written, nullptr)) return LastErrorOf("write to the browser");
      bytes.remove_prefix(written);
    }
    return {};
  }

  Result<size_t> Read(char* buf, size_t n) override {
    DWORD got = 0;
    const DWORD want = n > 65536 ? 65536 : static_cast<DWORD>(n);
    if (ReadFile(from_.get(), buf, want, &got, nullptr)) return static_cast<size_t>(got);
    if (GetLastError() == ERROR_BROKEN_PIPE) return size_t{0};
    return LastErrorOf("read from the browser");
  }

  bool WaitForExit(std::chrono::milliseconds timeout) override {
    return WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
  }

  void Kill() override { TerminateProcess(process_.get(), 1); }

 private:
  OwnedHandle process_;
  OwnedHandle to_;
  OwnedHandle from_;
};

bool IsFile(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A string value of the registry; empty when it is missing or not a string.
std::wstring RegistryString(HKEY root, const std::wstring& key, const wchar_t* value) {
  wchar_t buf[MAX_PATH * 2];
  DWORD size = sizeof buf;
  if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return {};
  return buf;
}

// The program registered under the registry's App Paths for `exe`, machine-wide first.
std::wstring FromAppPaths(const wchar_t* exe) {
  const std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    std::wstring path = RegistryString(root, key, nullptr);
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
    if (IsFile(path)) return path;
  }
  return {};
}

struct BrowserInstall {
  const wchar_t* exe;
  const wchar_t* folder;  // below Program Files or the local application data
};

// Microsoft Edge is part of every Windows 10 and 11; Google Chrome is the second choice.
constexpr BrowserInstall kBrowsers[] = {
    {L"msedge.exe", L"\\Microsoft\\Edge\\Application\\"},
    {L"chrome.exe", L"\\Google\\Chrome\\Application\\"},
};

// Where browsers install themselves: machine-wide, then for the user alone.
constexpr const char* kInstallBases[] = {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"};

std::wstring FromInstallFolders(const BrowserInstall& b) {
  for (const char* base : kInstallBases) {
    const std::string dir = GetEnv(base);
    if (dir.empty()) continue;
    std::wstring path = Widen(dir) + b.folder + b.exe;
    if (IsFile(path)) return path;
  }
  return {};
}

// The WebView2 Runtime keeps each version in a folder of its own, named a.b.c.d, and
// several may sit side by side while an update is pending; the newest one is used.
using Version = std::array<uint32_t, 4>;

std::optional<Version> ParseVersion(std::wstring_view text) {
  Version v{};
  for (size_t part = 0; part < v.size(); ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != L'.') return std::nullopt;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    uint64_t n = 0;
    for (; digits < text.size() && digits < 10 && text[digits] >= L'0' && text[digits] <= L'9'; ++digits) {
      n = n * 10 + static_cast<uint64_t>(text[digits] - L'0');
    }
    if (digits == 0 || n > UINT32_MAX) return std::nullopt;
    v[part] = static_cast<uint32_t>(n);
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return v;
}

struct Candidate {
  Version version{};
  std::wstring path;
};

// Takes folder\<version>\msedgewebview2.exe when it is there and newer than `best`.
void Consider(Candidate& best, std::wstring_view versionText, const std::wstring& folder) {
  const std::optional<Version> version = ParseVersion(versionText);
  // "0.0.0.0" is what an uninstalled Runtime leaves behind in its registration.
  if (!version || *version == Version{} || (!best.path.empty() && *version <= best.version)) return;
  std::wstring path = folder + L"\\" + std::wstring(versionText) + L"\\msedgewebview2.exe";
  if (IsFile(path)) best = {*version, std::move(path)};
}

// The Runtime's registration with EdgeUpdate: the version in "pv", the folder that holds
// the version folders in "location". Machine-wide installs register in the 32-bit view,
// per-user installs (made without elevation) under the user's key.
void FromWebView2Registration(Candidate& best) {
  const std::wstring client = L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  const std::pair<HKEY, std::wstring> keys[] = {
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + client},
      {HKEY_CURRENT_USER, L"Software\\" + client},
  };
  for (const auto& [root, key] : keys) {
    const std::wstring location = RegistryString(root, key, L"location");
    if (!location.empty()) Consider(best, RegistryString(root, key, L"pv"), location);
  }
}

void FromWebView2Folders(Candidate& best) {
  for (const char* base : kInstallBases) {
    const std::string dir = GetEnv(base);
    if (dir.empty()) continue;
    const std::wstring folder = Widen(dir) + L"\\Microsoft\\EdgeWebView\\Application";
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) continue;
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Consider(best, found.cFileName, folder);
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
}

// The WebView2 Runtime's own browser, which stays when Edge has been removed and which
// the question shown without a browser asks the player to install.
std::wstring FindWebView2Runtime() {
  Candidate best;
  FromWebView2Registration(best);
  FromWebView2Folders(best);
  return best.path;
}

}  // namespace

std::string FindBrowser() {
  for (const BrowserInstall& b : kBrowsers) {
    std::wstring path = FromAppPaths(b.exe);
    if (path.empty()) path = FromInstallFolders(b);
    if (!path.empty()) return Narrow(path);
  }
  return Narrow(FindWebView2Runtime());
}

namespace {

// One pipe: the end the browser uses, inheritable, and ours, which stays here.
struct BrowserPipe {
  OwnedHandle browserEnd;
  OwnedHandle ourEnd;
};

Result<BrowserPipe> MakeBrowserPipe(bool browserReads) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return LastErrorOf("CreatePipe");
  BrowserPipe pipe{OwnedHandle(browserReads ? readEnd : writeEnd), OwnedHandle(browserReads ? writeEnd : readEnd)};
  SetHandleInformation(pipe.ourEnd.get(), HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

uint32_t HandleNumber(const OwnedHandle& h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h.get())); }

}  // namespace

Result<std::unique_ptr<BrowserProcess>> StartBrowser(const std::string& exe, const std::vector<std::string>& args) {
  // Chromium on Windows takes the pipe as two inherited handles whose numbers it finds
  // in --remote-debugging-io-pipes=<handle it reads>,<handle it writes>.
  Result<BrowserPipe> toBrowser = MakeBrowserPipe(true);
  if (!toBrowser.ok()) return toBrowser.err;
  Result<BrowserPipe> fromBrowser = MakeBrowserPipe(false);
  if (!fromBrowser.ok()) return fromBrowser.err;
  OwnedHandle& browserReads = toBrowser.value.browserEnd;
  OwnedHandle& browserWrites = fromBrowser.value.browserEnd;

  ChildStart start{Widen(exe), {}, nullptr, 0, STARTUPINFOW{}};
  AppendQuoted(start.cmd, start.exe);
  AppendQuoted(start.cmd, L"--remote-debugging-pipe");
  AppendQuoted(start.cmd, Widen(Sprintf("--remote-debugging-io-pipes=%d,%d", HandleNumber(browserReads),
                                        HandleNumber(browserWrites))));
  for (const auto& a : args) AppendQuoted(start.cmd, Widen(a));

  HANDLE inherit[] = {browserReads.get(), browserWrites.get()};
  Result<PROCESS_INFORMATION> started = StartInheriting(std::move(start), inherit);
  if (!started.ok()) return Error::Wrap("CreateProcess: ", started.err);
  CloseHandle(started.value.hThread);
  return std::unique_ptr<BrowserProcess>(
      new WindowsBrowser(started.value.hProcess, toBrowser.value.ourEnd.release(), fromBrowser.value.ourEnd.release()));
}

Answer AskYesNoCancel(const std::string& title, const std::string& text) {
  // A box that cannot be shown counts as Cancel, as a failed one does.
  if (System().user32Failure) return Answer::kCancel;
  const std::wstring wtext = Widen(text), wtitle = Widen(title);
  switch (System().MessageBoxW(nullptr, wtext.c_str(), wtitle.c_str(), MB_YESNOCANCEL | MB_ICONINFORMATION)) {
    case IDYES:
      return Answer::kYes;
    case IDNO:
      return Answer::kNo;
    default:
      return Answer::kCancel;
  }
}

void OpenURL(const std::string& url) {
  if (System().shell32Failure) return;
  System().ShellExecuteW(nullptr, L"open", Widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::optional<unsigned> SystemDPIFromOS() {
  if (System().GetDpiForSystem == nullptr) return std::nullopt;
  return System().GetDpiForSystem();
}

}  // namespace velmar::platform
