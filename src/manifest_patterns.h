// Path patterns of the ignore and presence-only lists: a small glob language matched
// against client-relative paths without regard to letter case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar {

class matcher {
 public:
  // True when at least one pattern matches the whole "/"-separated path.
  bool Match(std::string_view path) const;

  // One compiled pattern: the lower-cased glob, and whether it may match the last
  // elements of a path at any depth (it had no "/").
  struct Pattern {
    std::string glob;
    bool anyDepth = false;
  };
  std::vector<Pattern> res;
};

matcher newMatcher(const std::vector<std::string>& patterns);

// The built-in ignore list, in its order.
const std::vector<std::string>& defaultIgnore();

}  // namespace velmar
