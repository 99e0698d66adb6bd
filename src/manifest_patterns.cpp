#include "manifest_patterns.h"

#include <algorithm>
#include <optional>

#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

using Pattern = matcher::Pattern;
using Op = Pattern::Op;
constexpr size_t kNone = static_cast<size_t>(-1);

// Bytes of the code point at s[i]; a byte that starts no valid sequence counts alone,
// as the lower-casing leaves it.
size_t CharLength(std::string_view s, size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
  const size_t n = utf8::ValidSequenceLength(s, i);
  return n == 0 ? 1 : n;
}

void AddLiteral(Pattern& p, char c) {
  if (p.steps.empty() || p.steps.back().op != Op::kLiteral) p.steps.push_back({Op::kLiteral, {}});
  p.steps.back().text += c;
}

std::optional<Pattern> Compile(std::string_view raw) {
  const std::string slashed = ReplaceAll(raw, "\\", "/");
  const std::string text = utf8::ToLower(TrimSpace(slashed));
  if (text.empty()) return std::nullopt;
  Pattern p;
  p.anyDepth = text.find('/') == std::string::npos;
  std::string_view body = text;
  if (!p.anyDepth && body.front() == '/') body.remove_prefix(1);
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '*' && i + 1 < body.size() && body[i + 1] == '*') {
      p.steps.push_back({Op::kAnyStar, {}});
      p.crossesFolders = true;
      ++i;
    } else if (body[i] == '*') {
      p.steps.push_back({Op::kStar, {}});
    } else if (body[i] == '?') {
      p.steps.push_back({Op::kOne, {}});
    } else {
      AddLiteral(p, body[i]);
    }
  }
  if (!p.steps.empty() && p.steps.front().op == Op::kLiteral) p.head = p.steps.front().text;
  if (!p.steps.empty() && p.steps.back().op == Op::kLiteral) p.tail = p.steps.back().text;
  return p;
}

// Whether the steps match all of s. Walks left to right and, on a mismatch, lets the
// latest star take one more code point. A "*" cannot take a "/"; when it is stuck
// there, only a wider "**" before it can still help: an earlier "*" never can, since
// everything between it and the stuck one lies inside fixed path elements.
bool Glob(const std::vector<Pattern::Step>& steps, std::string_view s) {
  size_t si = 0, ti = 0;
  size_t starT = kNone, starS = 0;  // step after the latest star; where its run ends
  bool starCrosses = false;
  size_t anyT = kNone, anyS = 0;  // the same for the latest "**"
  for (;;) {
    if (ti < steps.size()) {
      const Pattern::Step& st = steps[ti];
      switch (st.op) {
        case Op::kAnyStar:
          if (ti + 1 == steps.size()) return true;
          anyT = starT = ti + 1;
          anyS = starS = si;
          starCrosses = true;
          ti++;
          continue;
        case Op::kStar:
          starT = ti + 1;
          starS = si;
          starCrosses = false;
          ti++;
          if (ti == steps.size()) {
            // A last "*" takes the rest of its path element at once, and is stuck at
            // the "/" after it, if any.
            starS = si = std::min(s.find('/', si), s.size());
            if (si == s.size()) return true;
          }
          continue;
        case Op::kOne:
          if (si < s.size() && s[si] != '/') {
            si += CharLength(s, si);
            ti++;
            continue;
          }
          break;
        case Op::kLiteral:
          if (s.substr(si, st.text.size()) == st.text) {
            si += st.text.size();
            ti++;
            continue;
          }
          break;
      }
    } else if (si == s.size()) {
      return true;
    }
    if (starT != kNone && starS < s.size() && (starCrosses || s[starS] != '/')) {
      starS += CharLength(s, starS);
      if (starT == anyT) anyS = starS;  // the latest star is the "**" itself
      si = starS;
      ti = starT;
    } else if (anyT != kNone && anyS < s.size()) {
      anyS += CharLength(s, anyS);
      si = starS = anyS;
      ti = starT = anyT;
      starCrosses = true;
    } else {
      return false;
    }
  }
}

bool MatchesTail(const Pattern& p, std::string_view tail) { return StartsWith(tail, p.head) && Glob(p.steps, tail); }

bool Matches(const Pattern& p, std::string_view path) {
  if (!EndsWith(path, p.tail)) return false;
  if (!p.anyDepth) return MatchesTail(p, path);
  if (!p.crossesFolders) return MatchesTail(p, path.substr(path.rfind('/') + 1));
  for (size_t start = 0;;) {
    if (MatchesTail(p, path.substr(start))) return true;
    const size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

bool matcher::Match(std::string_view path) const {
  if (res.empty()) return false;
  return MatchLowered(utf8::ToLower(path));
}

bool matcher::MatchLowered(std::string_view lowered) const {
  for (const Pattern& p : res) {
    if (Matches(p, lowered)) return true;
  }
  return false;
}

matcher newMatcher(const std::vector<std::string>& patterns) {
  matcher m;
  for (const std::string& raw : patterns) {
    if (std::optional<Pattern> p = Compile(raw)) m.res.push_back(std::move(*p));
  }
  return m;
}

const std::vector<std::string>& defaultIgnore() {
  static const std::vector<std::string> patterns = {
      "savedata/**",
      "screenshot/**",
      "chat/**",
      "replay/**",
      "memo/**",
      "*.log",
      "*.dmp",
      "*crash*.txt",
      "errorlog.txt",
      "*.thor",
      "*.tmp",
      "velmar-report-*.txt",
      "velmar-manifest.json*",
      "velmar-checker*.exe",
      "thumbs.db",
      "desktop.ini",
      ".velmar-write-test",
  };
  return patterns;
}

}  // namespace velmar
