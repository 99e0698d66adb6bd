// Small text helpers shared by the checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// Blanks, tabs, line ends and other ASCII white space, as the checks trim them.
std::string_view TrimSpace(std::string_view s);
std::string_view TrimChars(std::string_view s, std::string_view chars);
std::string AsciiLower(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view part);
bool HasNonAscii(std::string_view s);
// The lower-cased extension of a path: from the last "." after the last "/" or "\",
// empty when there is none.
std::string LowerExt(std::string_view rel);
std::string Join(const std::vector<std::string>& items, std::string_view sep);
std::vector<std::string> Split(std::string_view s, char sep);
// Replaces every occurrence of `from` (non-empty) by `to`.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace velmar
