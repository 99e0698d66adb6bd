#include "platform/system_dlls_windows.h"

#include <string>

#include "platform/handles_windows.h"
#include "platform/wide_windows.h"
#include "util/format.h"

namespace velmar::platform {
namespace {

// A DLL from the system folder and the functions taken from it; the first failure is
// kept, and a DLL that lacks a function counts as missing as a whole.
class SystemDll {
 public:
  explicit SystemDll(const wchar_t* name) : name_(Narrow(name)) {
    module_ = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Windows 7 without update KB2533623 knows no search flags: the full path in the
    // system folder, whose own dependencies are then looked for there first.
    if (module_ == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
      wchar_t dir[MAX_PATH];
      const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
      if (n > 0 && n < MAX_PATH) {
        module_ = LoadLibraryExW((std::wstring(dir, n) + L"\\" + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
      }
    }
    if (module_ == nullptr) {
      err_ = Errorf("cannot load %s from the Windows system folder (%s)", name_, SystemMessage(GetLastError()));
    }
  }

  template <typename Fn>
  void Take(const char* function, Fn& slot) {
    if (err_) return;
    slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, function)));
    if (slot == nullptr) err_ = Errorf("the system's %s has no function %s", name_, function);
  }

  // For a function that older Windows versions lack: the slot stays null.
  template <typename Fn>
  void TakeIfPresent(const char* function, Fn& slot) {
    if (!err_) slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, function)));
  }

  HMODULE module() const { return module_; }
  const Error& err() const { return err_; }

 private:
  std::string name_;
  HMODULE module_ = nullptr;
  Error err_;
};

#define VELMAR_TAKE(dll, fn) dll.Take(#fn, f.fn)

SystemFunctions Load() {
  SystemFunctions f;
  SystemDll bcrypt(L"bcrypt.dll");
  VELMAR_TAKE(bcrypt, BCryptOpenAlgorithmProvider);
  VELMAR_TAKE(bcrypt, BCryptGetProperty);
  VELMAR_TAKE(bcrypt, BCryptCreateHash);
  VELMAR_TAKE(bcrypt, BCryptHashData);
  VELMAR_TAKE(bcrypt, BCryptFinishHash);
  VELMAR_TAKE(bcrypt, BCryptDestroyHash);
  VELMAR_TAKE(bcrypt, BCryptGenRandom);
  f.bcryptFailure = bcrypt.err();

  SystemDll winhttp(L"winhttp.dll");
  VELMAR_TAKE(winhttp, WinHttpOpen);
  VELMAR_TAKE(winhttp, WinHttpConnect);
  VELMAR_TAKE(winhttp, WinHttpOpenRequest);
  VELMAR_TAKE(winhttp, WinHttpSetOption);
  VELMAR_TAKE(winhttp, WinHttpSetTimeouts);
  VELMAR_TAKE(winhttp, WinHttpSendRequest);
  VELMAR_TAKE(winhttp, WinHttpReceiveResponse);
  VELMAR_TAKE(winhttp, WinHttpQueryHeaders);
  VELMAR_TAKE(winhttp, WinHttpReadData);
  VELMAR_TAKE(winhttp, WinHttpCrackUrl);
  VELMAR_TAKE(winhttp, WinHttpCloseHandle);
  VELMAR_TAKE(winhttp, WinHttpSetStatusCallback);
  f.winhttpModule = winhttp.module();
  f.winhttpFailure = winhttp.err();

  SystemDll user32(L"user32.dll");
  VELMAR_TAKE(user32, MessageBoxW);
  user32.TakeIfPresent("GetDpiForSystem", f.GetDpiForSystem);
  f.user32Failure = user32.err();

  SystemDll shell32(L"shell32.dll");
  VELMAR_TAKE(shell32, ShellExecuteW);
  f.shell32Failure = shell32.err();
  return f;
}

#undef VELMAR_TAKE

}  // namespace

const SystemFunctions& System() {
  static const SystemFunctions functions = Load();
  return functions;
}

}  // namespace velmar::platform
