/*
 * ASCII lower case changes only A to Z, so other bytes, UTF-8 included, pass through. The trims
 * return views into the caller's text; what is built anew comes back as strings.
 */
#include "util/text.h"

namespace velmar {

std::string_view TrimChars(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(chars);
  // Both ends are inclusive, hence the + 1: for "  ab " b is 2 and e is 3, which keeps 2
  // characters.
  return s.substr(b, e - b + 1);
}

std::string_view TrimSpace(std::string_view s) { return TrimChars(s, " \t\r\n\v\f"); }

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool HasNonAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    // The end of s closes the last piece like a separator, so "a,,b" gives "a", "", "b" and an
    // empty s gives one empty piece.
    if (i == s.size() || s[i] == sep) {
      out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  // The search goes on behind the match in s, so text put in from `to` is not searched again; an
  // empty `from` would match at start forever.
  for (size_t pos; (pos = s.find(from, start)) != std::string_view::npos; start = pos + from.size()) {
    out.append(s.substr(start, pos - start));
    out.append(to);
  }
  out.append(s.substr(start));
  return out;
}

std::string LowerExt(std::string_view rel) {
  const size_t slash = rel.find_last_of("/\\");
  const size_t dot = rel.rfind('.');
  // In "a.b/c" the dot is at 1 and the slash at 3, so the dot belongs to a folder.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return AsciiLower(rel.substr(dot));
}

}  // namespace velmar
