// The window's browser and desktop services on Windows.
#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/browser.h"
#include "platform/command_line_windows.h"
#include "platform/platform.h"
#include "platform/system_dlls_windows.h"
#include "platform/wide_windows.h"
#include "util/format.h"

namespace velmar::platform {
namespace {

Error LastError(std::string_view what) {
  return Errorf("%s: Windows error %d", what, static_cast<int>(GetLastError()));
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

class WindowsBrowser : public BrowserProcess {
 public:
  WindowsBrowser(HANDLE process, HANDLE to_browser, HANDLE from_browser)
      : process_(process), to_(to_browser), from_(from_browser) {}

  ~WindowsBrowser() override {
    to_.reset();
    from_.reset();
    if (!WaitForExit(std::chrono::milliseconds(0))) Kill();
  }

  Error Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD chunk = bytes.size() > 65536 ? 65536 : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!::WriteFile(to_.get(), bytes.data(), chunk, &written, nullptr)) return LastError("write to the browser");
      bytes.remove_prefix(written);
    }
    return {};
  }

  Result<size_t> Read(char* buf, size_t n) override {
    DWORD got = 0;
    const DWORD want = n > 65536 ? 65536 : static_cast<DWORD>(n);
    if (ReadFile(from_.get(), buf, want, &got, nullptr)) return static_cast<size_t>(got);
    if (GetLastError() == ERROR_BROKEN_PIPE) return size_t{0};
    return LastError("read from the browser");
  }

  bool WaitForExit(std::chrono::milliseconds timeout) override {
    return WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
  }

  void Kill() override { TerminateProcess(process_.get(), 1); }

 private:
  Handle process_;
  Handle to_;
  Handle from_;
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
void Consider(Candidate& best, std::wstring_view version_text, const std::wstring& folder) {
  const std::optional<Version> version = ParseVersion(version_text);
  // "0.0.0.0" is what an uninstalled Runtime leaves behind in its registration.
  if (!version || *version == Version{} || (!best.path.empty() && *version <= best.version)) return;
  std::wstring path = folder + L"\\" + std::wstring(version_text) + L"\\msedgewebview2.exe";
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

std::string FindProgram(const std::string& name) { return LookPath(name).value; }

std::string FindBrowser() {
  for (const BrowserInstall& b : kBrowsers) {
    std::wstring path = FromAppPaths(b.exe);
    if (path.empty()) path = FromInstallFolders(b);
    if (!path.empty()) return Narrow(path);
  }
  return Narrow(FindWebView2Runtime());
}

Result<std::unique_ptr<BrowserProcess>> StartBrowser(const std::string& exe, const std::vector<std::string>& args) {
  // Chromium on Windows takes the pipe as two inherited handles whose numbers it finds
  // in --remote-debugging-io-pipes=<handle it reads>,<handle it writes>.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle browser_reads, we_write, we_read, browser_writes;
  if (!CreatePipe(browser_reads.out(), we_write.out(), &inheritable, 0)) return LastError("CreatePipe");
  if (!CreatePipe(we_read.out(), browser_writes.out(), &inheritable, 0)) return LastError("CreatePipe");
  SetHandleInformation(we_write.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(we_read.get(), HANDLE_FLAG_INHERIT, 0);

  const std::wstring wexe = Widen(exe);
  std::wstring cmd;
  AppendQuoted(cmd, wexe);
  AppendQuoted(cmd, L"--remote-debugging-pipe");
  AppendQuoted(cmd, Widen(Sprintf("--remote-debugging-io-pipes=%d,%d",
                                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(browser_reads.get())),
                                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(browser_writes.get())))));
  for (const auto& a : args) AppendQuoted(cmd, Widen(a));

  // Exactly the browser's two pipe ends are inherited, whatever else is inheritable.
  HANDLE inherit[] = {browser_reads.get(), browser_writes.get()};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_buf(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_buf.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return LastError("InitializeProcThreadAttributeList");
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit, nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.lpAttributeList = list;
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(wexe.c_str(), cmd.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                                 nullptr, nullptr, &si.StartupInfo, &pi);
  Error err = ok ? Error() : LastError("CreateProcess");
  DeleteProcThreadAttributeList(list);
  if (!ok) return err;
  CloseHandle(pi.hThread);
  return std::unique_ptr<BrowserProcess>(new WindowsBrowser(pi.hProcess, we_write.release(), we_read.release()));
}

Answer AskYesNoCancel(const std::string& title, const std::string& text) {
  // A box that cannot be shown counts as Cancel, as a failed one does.
  if (System().user32) return Answer::kCancel;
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
  if (System().shell32) return;
  System().ShellExecuteW(nullptr, L"open", Widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::optional<unsigned> SystemDPIFromOS() {
  if (System().GetDpiForSystem == nullptr) return std::nullopt;
  return System().GetDpiForSystem();
}

}  // namespace velmar::platform
