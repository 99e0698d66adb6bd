// Path patterns of the ignore and presence-only lists: a small glob language matched
// against client-relative paths without regard to letter case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

class matcher {
 public:
  // True when at least one pattern matches the whole "/"-separated path.
  bool Match(std::string_view path) const;
  // The same for a path that is already lower-cased with utf8::ToLower; the scan keeps
  // such a copy of every path and so saves the work per pattern set.
  bool MatchLowered(std::string_view lowered) const;

  // One compiled pattern: a glob program over code points, matched without any regular
  // expression engine because the scan tests every file against every pattern.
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
    // A "**" may run across folders; without one an any-depth pattern can only match
    // the last path element.
    bool crossesFolders = false;
    // Literal bytes every match starts and ends with, to turn most paths away early.
    std::string head, tail;
  };
  std::vector<Pattern> res;
};

matcher newMatcher(const std::vector<std::string>& patterns);

// The built-in ignore list, in its order.
const std::vector<std::string>& defaultIgnore();

}  // namespace velmar
