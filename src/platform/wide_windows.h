// UTF-8 <-> UTF-16 for the Windows side of the platform layer. Every Windows call goes
// through the wide APIs with these conversions, never through the ANSI code page, so a
// Hangul folder name works on a PC set to any language.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace velmar::platform {

// Invalid UTF-8 becomes U+FFFD.
inline std::wstring Widen(std::string_view s) {
  if (s.empty()) return {};
  const int size = static_cast<int>(s.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), size, nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), size, w.data(), n);
  return w;
}

// Unpaired surrogates (possible in NTFS names) become U+FFFD.
inline std::string Narrow(std::wstring_view w) {
  if (w.empty()) return {};
  const int size = static_cast<int>(w.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), size, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), size, s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace velmar::platform
