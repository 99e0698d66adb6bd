// Storage for many small texts that live exactly as long as their owner: one allocation
// per chunk instead of one per text, and no per-text bookkeeping in memory.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace velmar {

class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&&) = default;
  TextArena& operator=(TextArena&&) = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of s that stays where it is until the arena is destroyed, moves included.
  std::string_view Copy(std::string_view s);

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;  // free space in the last chunk
  size_t left_ = 0;
};

}  // namespace velmar
