// Path patterns of the ignore and presence-only lists: a small glob language matched
// against client-relative paths without regard to letter case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmar {

class matcher {
 public:
  // True when at least one pattern matches the whole "/"-separated path.
  bool Match(std::string_view path) const;
  // The same for a path that is already lower-cased with utf8::ToLower; the scan keeps
  // such a copy of every path and so saves the work per pattern set. `work`, when
  // given, gains the number of automaton states the match visited.
  bool MatchLowered(std::string_view lowered, int64_t* work = nullptr) const;

  // One compiled pattern: a glob program over code points.
  struct Pattern {
    enum class Op : uint8_t {
      kLiteral,  // the bytes of `text`
      kOne,      // one code point other than "/"
      kStar,     // any run of code points other than "/"
      kAnyStar,  // any run of code points
    };
    struct Step {
      Op op;
      std::string text;
    };
    std::vector<Step> steps;
    // The pattern had no "/": it matches the whole path or the part after any "/".
    bool anyDepth = false;
  };
  // The compiled patterns, in the order given. Each is the glob program that does the work
  // of the anchored regular expression the pattern stands for; no regex engine is used.
  std::vector<Pattern> res;

  // All patterns merged into one automaton whose states are the prefixes of their steps
  // (a literal taken byte by byte), so that a path is read once, whatever the number of
  // patterns: the states alive at one byte of a path are at most the prefixes that end
  // there. Node 0 starts the patterns with "/", node 1 those without.
  struct Node {
    static constexpr uint32_t kNone = UINT32_MAX;
    Pattern::Op entered = Pattern::Op::kLiteral;  // the step that leads here; a star repeats
    bool accepts = false;                         // a pattern ends here
    uint32_t one = kNone, star = kNone, anyStar = kNone;
  };
  std::vector<Node> nodes;
  std::unordered_map<uint64_t, uint32_t> literals;  // (node << 8 | byte) to the node after it
};

matcher newMatcher(const std::vector<std::string>& patterns);

// The built-in ignore list, in its order.
const std::vector<std::string>& defaultIgnore();

}  // namespace velmar
