// What the Windows files of the platform layer share: errors in the system's own words,
// the one owning type for kernel handles, and starting a child that inherits exactly the
// handles it is given.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <utility>

#include "util/error.h"

namespace velmar::platform {

// The system's own message for an error code (of `module`'s message table when given),
// without the trailing line end; "Windows error N" when the system has no text for it.
std::string SystemMessage(DWORD code, HMODULE module = nullptr);

// An error code as an Error with the system's message; a failing disk and a blocked file
// are marked errDiskFailing and errFileBlocked.
Error SystemError(DWORD code);
inline Error LastError() { return SystemError(GetLastError()); }

// Owns a kernel handle; both null and INVALID_HANDLE_VALUE mean none.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  OwnedHandle(OwnedHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (valid()) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// How to start a child: its program, its full command line, its environment block
// (null: ours), the creation flags and the start-up information (window, standard
// handles) beside the ones this start adds.
struct ChildStart {
  std::wstring exe;
  std::wstring cmd;
  wchar_t* env = nullptr;
  DWORD flags = 0;
  STARTUPINFOW startup{};
};

// Starts a child that inherits exactly the handles in `inherit`, whatever else this
// process holds inheritable: a child started on another thread at the same time never
// gets our pipe ends, which would keep those pipes open for as long as it runs.
Result<PROCESS_INFORMATION> StartInheriting(ChildStart start, std::span<HANDLE> inherit);

}  // namespace velmar::platform
