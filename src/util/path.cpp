/*
 * Takes paths apart and rebuilds them as text, under rules fixed at compile time by kWindows.
 * Clean does the central work: it sets the volume aside, resolves the other elements and writes
 * the path anew; Join and Dir pass their results through it. What VolumeName accepts as a volume
 * also decides the answers of IsAbs, Clean, Dir and Base. It returns a view into its argument,
 * which must outlive the result.
 */
#include "util/path.h"

#include <vector>

namespace velmar::path {

namespace {
constexpr char kPathSeparator = kSeparator;
constexpr bool kWindows = kWindowsPaths;
}  // namespace

bool IsSeparator(char c) { return c == '/' || (kWindows && c == '\\'); }

std::string_view VolumeName(std::string_view p) {
  if (!kWindows) return {};
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    return p.substr(0, 2);
  }
  // \\server\share
  if (p.size() >= 5 && IsSeparator(p[0]) && IsSeparator(p[1]) && !IsSeparator(p[2]) && p[2] != '.') {
    size_t n = 3;
    while (n < p.size() && !IsSeparator(p[n])) ++n;
    // Without a share name after the server, as in \\server or \\server\, there is no volume.
    if (n + 1 >= p.size()) return {};
    size_t m = n + 1;
    if (IsSeparator(p[m])) return {};
    while (m < p.size() && !IsSeparator(p[m])) ++m;
    return p.substr(0, m);
  }
  return {};
}

bool IsAbs(std::string_view p) {
  if (!kWindows) return !p.empty() && p[0] == '/';
  std::string_view vol = VolumeName(p);
  if (vol.empty()) return false;
  if (vol.size() > 2) return true;  // UNC
  // "C:x" depends on the current folder of drive C, so a separator must follow the colon.
  return p.size() > 2 && IsSeparator(p[2]);
}

std::string Clean(std::string_view p) {
  std::string_view vol = VolumeName(p);
  std::string_view rest = p.substr(vol.size());
  bool rooted = !rest.empty() && IsSeparator(rest[0]);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    std::string_view el = rest.substr(start, i - start);
    if (el.empty() || el == ".") continue;
    // ".." removes the last real element; with none left it is dropped at a root and kept in a
    // relative path. "../a/../../b" goes through [..], [.. a], [..], [.. ..] to "../../b".
    if (el == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted)
        parts.push_back(el);
      continue;
    }
    parts.push_back(el);
  }
  std::string out(vol);
  // Only the volume is copied as written; the separators after it are written anew below.
  if (kWindows) {
    for (char& c : out) {
      if (c == '/') c = '\\';
    }
  }
  if (rooted) out += kPathSeparator;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += kPathSeparator;
    out += parts[k];
  }
  if (out.empty() || out == vol) out += ".";
  return out;
}

std::string Join(std::string_view a, std::string_view b) {
  // An empty side is left out before joining, since "" and "b" would otherwise become the rooted
  // "/b".
  if (a.empty()) return b.empty() ? std::string() : Clean(b);
  if (b.empty()) return Clean(a);
  std::string joined(a);
  joined += kPathSeparator;
  joined += b;
  return Clean(joined);
}

bool IsVerbatim(std::string_view p) {
  return kWindows && p.size() >= 4 && IsSeparator(p[0]) && IsSeparator(p[1]) && (p[2] == '?' || p[2] == '.') &&
         IsSeparator(p[3]);
}

std::string Dir(std::string_view p) {
  std::string_view vol = VolumeName(p);
  size_t i = p.size();
  while (i > vol.size() && !IsSeparator(p[i - 1])) --i;
  // The separator stays on until Clean, so "/x" gives "/" and not ".".
  std::string dir(p.substr(0, i));
  return Clean(dir);
}

// Trailing separators go first, so "a/b/" gives "b"; a lone "/" gives an empty string.
std::string Base(std::string_view p) {
  while (p.size() > 1 && IsSeparator(p.back())) p.remove_suffix(1);
  p = p.substr(VolumeName(p).size());
  size_t i = p.size();
  while (i > 0 && !IsSeparator(p[i - 1])) --i;
  return std::string(p.substr(i));
}

std::string ToSlash(std::string_view p) {
  std::string out(p);
  if (kWindows) {
    for (char& c : out) {
      if (c == '\\') c = '/';
    }
  }
  return out;
}

std::string FromSlash(std::string_view p) {
  std::string out(p);
  for (char& c : out) {
    if (c == '/') c = kPathSeparator;
  }
  return out;
}

std::string Rel(std::string_view base, std::string_view target) {
  // Equal paths give an empty result too. Past this check rest has at least one character, so
  // rest[0] below exists.
  if (target.size() <= base.size() || target.substr(0, base.size()) != base) return {};
  std::string_view rest = target.substr(base.size());
  if (!base.empty() && IsSeparator(base.back())) return std::string(rest);
  // The match must end at an element's end: "/rx/y" starts with "/r" but is not inside it.
  if (!IsSeparator(rest[0])) return {};
  return std::string(rest.substr(1));
}

}  // namespace velmar::path
