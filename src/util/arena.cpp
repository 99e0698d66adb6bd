#include "util/arena.h"

#include <algorithm>

namespace velmar {

std::string_view TextArena::Copy(std::string_view s) {
  if (left_ < s.size() || chunks_.empty()) {
    // Chunks grow from 4 KiB to 1 MiB: a few texts stay small, many cost few allocations.
    const size_t chunk = std::max(s.size(), size_t{4096} << std::min<size_t>(chunks_.size(), 8));
    chunks_.emplace_back(new char[chunk]);
    next_ = chunks_.back().get();
    left_ = chunk;
  }
  std::copy(s.begin(), s.end(), next_);
  const std::string_view copy(next_, s.size());
  next_ += s.size();
  left_ -= s.size();
  return copy;
}

}  // namespace velmar
