#include "manifest_patterns.h"

#include <algorithm>
#include <optional>

#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

using Pattern = matcher::Pattern;
using Op = Pattern::Op;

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
      ++i;
    } else if (body[i] == '*') {
      p.steps.push_back({Op::kStar, {}});
    } else if (body[i] == '?') {
      p.steps.push_back({Op::kOne, {}});
    } else {
      AddLiteral(p, body[i]);
    }
  }
  return p;
}

using Node = matcher::Node;
constexpr uint32_t kAnchoredRoot = 0, kAnyDepthRoot = 1;
// A code point is at most four bytes, so a state is never scheduled further ahead.
constexpr size_t kAhead = 5;

uint64_t literalKey(uint32_t node, char c) { return uint64_t{node} << 8 | static_cast<unsigned char>(c); }

uint32_t newNode(matcher& m, Op entered) {
  m.nodes.push_back(Node{entered});
  return static_cast<uint32_t>(m.nodes.size() - 1);
}

uint32_t childFor(matcher& m, uint32_t at, Op op) {
  uint32_t Node::*slot = op == Op::kOne ? &Node::one : op == Op::kStar ? &Node::star : &Node::anyStar;
  if (m.nodes[at].*slot == Node::kNone) {
    const uint32_t made = newNode(m, op);
    m.nodes[at].*slot = made;
  }
  return m.nodes[at].*slot;
}

void addToAutomaton(matcher& m, const Pattern& p) {
  uint32_t at = p.anyDepth ? kAnyDepthRoot : kAnchoredRoot;
  for (const Pattern::Step& st : p.steps) {
    if (st.op != Op::kLiteral) {
      at = childFor(m, at, st.op);
      continue;
    }
    for (char c : st.text) {
      auto [it, added] = m.literals.try_emplace(literalKey(at, c), 0);
      if (added) it->second = newNode(m, Op::kLiteral);
      at = it->second;
    }
  }
  m.nodes[at].accepts = true;
}

// The states alive at the next few byte positions of a path, in a ring.
class liveStates {
 public:
  liveStates(const matcher& m, int64_t* work) : m_(m), work_(work) {}

  // Makes `node` alive at position j, with the stars after it, which may take nothing.
  void Add(size_t j, uint32_t node) {
    for (;;) {
      ring_[j % kAhead].push_back(node);
      const Node& n = m_.nodes[node];
      if (n.anyStar != Node::kNone) Add(j, n.anyStar);
      if (n.star == Node::kNone) return;
      node = n.star;
    }
  }

  // The states alive at j, each once; the ring slot is then free for j + kAhead.
  std::vector<uint32_t>& At(size_t j) {
    std::vector<uint32_t>& live = ring_[j % kAhead];
    std::sort(live.begin(), live.end());
    live.erase(std::unique(live.begin(), live.end()), live.end());
    if (work_ != nullptr) *work_ += static_cast<int64_t>(live.size());
    return live;
  }

 private:
  const matcher& m_;
  int64_t* work_;
  std::vector<uint32_t> ring_[kAhead];
};

// Moves the states alive at j over the byte s[j], and a one or a star over the code
// point that starts there.
void step(const matcher& m, std::string_view s, size_t j, const std::vector<uint32_t>& live, liveStates& next) {
  const char c = s[j];
  const size_t len = CharLength(s, j);
  for (uint32_t node : live) {
    if (auto it = m.literals.find(literalKey(node, c)); it != m.literals.end()) next.Add(j + 1, it->second);
    const Node& n = m.nodes[node];
    if (n.entered == Op::kAnyStar || (n.entered == Op::kStar && c != '/')) next.Add(j + len, node);
    if (n.one != Node::kNone && c != '/') next.Add(j + len, n.one);
  }
}

}  // namespace

bool matcher::Match(std::string_view path) const {
  if (res.empty()) return false;
  return MatchLowered(utf8::ToLower(path));
}

bool matcher::MatchLowered(std::string_view lowered, int64_t* work) const {
  if (res.empty()) return false;
  liveStates states(*this, work);
  for (size_t j = 0;; ++j) {
    if (j == 0) states.Add(0, kAnchoredRoot);
    if (j == 0 || lowered[j - 1] == '/') states.Add(j, kAnyDepthRoot);
    std::vector<uint32_t>& live = states.At(j);
    if (j == lowered.size()) {
      return std::any_of(live.begin(), live.end(), [&](uint32_t n) { return nodes[n].accepts; });
    }
    step(*this, lowered, j, live, states);
    live.clear();
  }
}

matcher newMatcher(const std::vector<std::string>& patterns) {
  matcher m;
  m.nodes = {Node{}, Node{}};
  for (const std::string& raw : patterns) {
    std::optional<Pattern> p = Compile(raw);
    if (!p) continue;
    addToAutomaton(m, *p);
    m.res.push_back(std::move(*p));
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
