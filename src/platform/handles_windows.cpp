/*
 * Turns Windows error codes into Error values and starts child processes that inherit a restricted
 * set of handles. SystemError takes its text from SystemMessage and marks the codes of a failing
 * disk or a blocked file, so callers can test the kind while the text stays the system's.
 * StartInheriting reports its own failures the same way.
 */
#include "platform/handles_windows.h"

#include <vector>

#include "platform/platform.h"
#include "platform/wide_windows.h"
#include "util/format.h"

namespace velmar::platform {

std::string SystemMessage(DWORD code, HMODULE module) {
  const DWORD source = module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | source;
  wchar_t* buf = nullptr;
  // The system allocates the text and stores its address through this parameter, hence the cast of
  // &buf. When there is no US English text, the retry with language 0 lets the system choose.
  DWORD n = FormatMessageW(flags, module, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0) {
    n = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  }
  std::wstring text(buf ? buf : L"", n);
  LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return Sprintf("Windows error %d", static_cast<uint64_t>(code));
  return Narrow(text);
}

namespace {

// ERROR_DEVICE_HARDWARE_ERROR, which mingw-w64's headers lack.
constexpr DWORD kDeviceHardwareError = 483;

}  // namespace

Error SystemError(DWORD code) {
  switch (code) {
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case kDeviceHardwareError:
    case ERROR_IO_DEVICE:
    case ERROR_DISK_OPERATION_FAILED:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
      return Error::Wrap(SystemMessage(code), errDiskFailing);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return Error::Wrap(SystemMessage(code), errFileBlocked);
    default:
      return Error::New(SystemMessage(code));
  }
}

Result<PROCESS_INFORMATION> StartInheriting(ChildStart start, std::span<HANDLE> inherit) {
  SIZE_T listSize = 0;
  // This call only reports in listSize how many bytes a list for one attribute takes, so its
  // failure is expected.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<char> listBuf(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuf.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) return LastError();
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(), inherit.size_bytes(), nullptr,
                            nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo = start.startup;
  si.StartupInfo.cb = sizeof si;
  si.lpAttributeList = list;
  PROCESS_INFORMATION pi{};
  // The handle list needs TRUE here, and each listed handle must itself be inheritable.
  // CreateProcessW may write into the command line, so it gets this function's own copy.
  const BOOL ok = CreateProcessW(start.exe.c_str(), start.cmd.data(), nullptr, nullptr, TRUE,
                                 start.flags | EXTENDED_STARTUPINFO_PRESENT, start.env, nullptr, &si.StartupInfo, &pi);
  // Saved before the list is deleted, since later calls may replace the thread's last error.
  const DWORD code = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (!ok) return SystemError(code);
  return pi;
}

}  // namespace velmar::platform
