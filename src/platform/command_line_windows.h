// Building a Windows command line, which a child splits back into its arguments by the
// C runtime's rules (the browser's parser follows the same ones).
#pragma once

#include <string>
#include <string_view>

namespace velmar::platform {

// Appends one argument, quoted where needed, so that it comes back exactly: backslashes
// are literal except before a double quote.
inline void AppendQuoted(std::wstring& cmd, std::wstring_view arg) {
  if (!cmd.empty()) cmd += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    cmd.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    cmd += c;
  }
  cmd.append(backslashes * 2, L'\\');
  cmd += L'"';
}

}  // namespace velmar::platform
