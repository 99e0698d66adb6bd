// The path-pattern target and its model of the pattern language.
#pragma once

#include "fuzz/fuzz_common.h"
#include "manifest_patterns.h"

namespace velmar::fuzz {

// The pattern language modelled plainly: a pattern is compiled to steps over the lower-cased text, and
// the path is matched by a table over (byte position, step) pairs. "?", "*" and "**"
// take whole code points (an invalid byte counting alone), a literal takes bytes.
struct refPattern {
  enum Kind : uint8_t { kByte, kOne, kStar, kAnyStar };
  std::vector<std::pair<Kind, char>> steps;
  bool anyDepth = false;
};

inline bool refCompile(std::string_view raw, refPattern& p) {
  std::string text(raw);
  std::replace(text.begin(), text.end(), '\\', '/');
  text = utf8::ToLower(TrimSpace(text));
  if (text.empty()) return false;
  p.anyDepth = text.find('/') == std::string::npos;
  if (!p.anyDepth && text[0] == '/') text.erase(0, 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "**") == 0) {
      p.steps.push_back({refPattern::kAnyStar, 0});
      ++i;
    } else if (text[i] == '*') {
      p.steps.push_back({refPattern::kStar, 0});
    } else if (text[i] == '?') {
      p.steps.push_back({refPattern::kOne, 0});
    } else {
      p.steps.push_back({refPattern::kByte, text[i]});
    }
  }
  return true;
}

// `s` is the path lower-cased with utf8::ToLower.
VELMAR_FUZZ_NO_COVERAGE inline bool refMatch(const refPattern& p, std::string_view s) {
  const size_t n = s.size(), m = p.steps.size();
  std::vector<uint8_t> reach((n + 1) * (m + 1));
  auto at = [&](size_t j, size_t k) -> uint8_t& { return reach[j * (m + 1) + k]; };
  for (size_t j = 0; j <= n; ++j) {
    // Without "/" in the pattern it may start at the path or after any "/".
    if (j == 0 || (p.anyDepth && s[j - 1] == '/')) at(j, 0) = 1;
    for (size_t k = 0; k < m; ++k) {
      if (at(j, k) && p.steps[k].first != refPattern::kByte && p.steps[k].first != refPattern::kOne) at(j, k + 1) = 1;
    }
    if (j == n) break;
    size_t len = 1;
    if (static_cast<unsigned char>(s[j]) >= 0x80) len = std::max<size_t>(1, utf8::ValidSequenceLength(s, j));
    for (size_t k = 0; k < m; ++k) {
      if (!at(j, k)) continue;
      switch (p.steps[k].first) {
        case refPattern::kByte:
          if (s[j] == p.steps[k].second) at(j + 1, k + 1) = 1;
          break;
        case refPattern::kOne:
          if (s[j] != '/') at(j + len, k + 1) = 1;
          break;
        case refPattern::kStar:
          if (s[j] != '/') at(j + len, k) = 1;
          break;
        case refPattern::kAnyStar:
          at(j + len, k) = 1;
          break;
      }
    }
  }
  return at(n, m);
}

// The input's lines up to the first empty one are patterns, the lines after it paths.
inline std::string matchPatterns(std::string_view data) {
  constexpr size_t kMaxEach = 24;  // keeps every input quick: at most 24 x 24 pairs
  std::vector<std::string> patterns, paths;
  bool inPaths = false;
  for (std::string& line : splitAll(data, '\n')) {
    if (!inPaths && line.empty())
      inPaths = true;
    else if (!inPaths && patterns.size() < kMaxEach)
      patterns.push_back(std::move(line));
    else if (inPaths && paths.size() < kMaxEach)
      paths.push_back(std::move(line));
  }
  const matcher all = newMatcher(patterns);
  std::vector<refPattern> refs;
  for (const std::string& raw : patterns) {
    if (refPattern p; refCompile(raw, p)) refs.push_back(std::move(p));
  }
  if (all.res.size() != refs.size()) return Sprintf("%d patterns compiled, expected %d", all.res.size(), refs.size());
  for (const std::string& path : paths) {
    const std::string lowered = utf8::ToLower(path);
    bool any = false;
    for (const refPattern& p : refs) any = any || refMatch(p, lowered);
    if (all.Match(path) != any) {
      // Name the pattern that decides.
      for (const std::string& raw : patterns) {
        refPattern p;
        if (!refCompile(raw, p)) continue;
        const bool want = refMatch(p, lowered);
        if (newMatcher({raw}).Match(path) != want) {
          return Sprintf("pattern %s %s path %s", Quote(raw), want ? "does not match" : "matches", Quote(path));
        }
      }
      return Sprintf("the matcher says %v for path %s, its patterns one by one %v", !any, Quote(path), any);
    }
    if (all.MatchLowered(lowered) != any) return "MatchLowered differs from Match for " + Quote(path);
  }
  return {};
}

}  // namespace velmar::fuzz
