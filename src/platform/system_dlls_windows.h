// The functions the program uses from system DLLs that are not among Windows' known
// DLLs. Windows looks for such a DLL in the program's own folder first when it is named
// in the import table, and a game folder holds whatever others put there; so these are
// loaded at run time from the system folder only, and the import table names known DLLs
// alone. user32 and shell32 are known DLLs, but Wine resolves their own imports (user32
// imports version.dll there) through the program's folder before the program can
// restrict the search; loaded here, they and theirs come from the system folder too.
#pragma once

// windows.h first: the others build on its types.
#include <windows.h>
// clang-format off
#include <bcrypt.h>
#include <shellapi.h>
#include <winhttp.h>
// clang-format on

#include "util/error.h"

namespace velmar::platform {

struct SystemFunctions {
  // bcrypt.dll
  decltype(&::BCryptOpenAlgorithmProvider) BCryptOpenAlgorithmProvider = nullptr;
  decltype(&::BCryptGetProperty) BCryptGetProperty = nullptr;
  decltype(&::BCryptCreateHash) BCryptCreateHash = nullptr;
  decltype(&::BCryptHashData) BCryptHashData = nullptr;
  decltype(&::BCryptFinishHash) BCryptFinishHash = nullptr;
  decltype(&::BCryptDestroyHash) BCryptDestroyHash = nullptr;
  decltype(&::BCryptGenRandom) BCryptGenRandom = nullptr;
  // winhttp.dll
  decltype(&::WinHttpOpen) WinHttpOpen = nullptr;
  decltype(&::WinHttpConnect) WinHttpConnect = nullptr;
  decltype(&::WinHttpOpenRequest) WinHttpOpenRequest = nullptr;
  decltype(&::WinHttpSetOption) WinHttpSetOption = nullptr;
  decltype(&::WinHttpSetTimeouts) WinHttpSetTimeouts = nullptr;
  decltype(&::WinHttpSendRequest) WinHttpSendRequest = nullptr;
  decltype(&::WinHttpReceiveResponse) WinHttpReceiveResponse = nullptr;
  decltype(&::WinHttpQueryHeaders) WinHttpQueryHeaders = nullptr;
  decltype(&::WinHttpReadData) WinHttpReadData = nullptr;
  decltype(&::WinHttpCrackUrl) WinHttpCrackUrl = nullptr;
  decltype(&::WinHttpCloseHandle) WinHttpCloseHandle = nullptr;
  decltype(&::WinHttpSetStatusCallback) WinHttpSetStatusCallback = nullptr;
  HMODULE winhttpModule = nullptr;  // for its message texts
  // user32.dll
  decltype(&::MessageBoxW) MessageBoxW = nullptr;
  UINT(WINAPI* GetDpiForSystem)() = nullptr;  // Windows 10 1607 and later; may stay null
  // shell32.dll
  decltype(&::ShellExecuteW) ShellExecuteW = nullptr;

  // Why a DLL's functions are not at hand (it could not be loaded from the system
  // folder, or lacks one of them); none when every one of them is there.
  Error bcryptFailure;
  Error winhttpFailure;
  Error user32Failure;
  Error shell32Failure;
};

// Loaded once, on first use, from any thread.
const SystemFunctions& System();

}  // namespace velmar::platform
