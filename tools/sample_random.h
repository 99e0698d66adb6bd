// The sample's only source of chance: xoshiro256** seeded through splitmix64, so a
// (size, seed) pair gives the same bytes on every machine and compiler.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmar::sample {

class Rng {
 public:
  explicit Rng(uint64_t seed) {
    for (uint64_t& word : s_) word = SplitMix(&seed);
  }

  // A generator for one named part of the sample, independent of how much chance
  // the other parts used, so adding an entry to one archive leaves the others alone.
  Rng Fork(std::string_view name) const {
    uint64_t h = s_[0] ^ 0x9E3779B97F4A7C15ull;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001B3ull;
    return Rng(h);
  }

  uint64_t Next() {
    const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }

  // Uniform in [0, n); n > 0. The tiny modulo bias does not matter for sample data.
  uint64_t Below(uint64_t n) { return Next() % n; }
  int64_t Between(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(Below(static_cast<uint64_t>(hi - lo + 1)));
  }

  // Sizes of game files spread over orders of magnitude, small ones the most common:
  // a bit length (the smaller of two uniform draws), then a random value of that
  // length. Integer arithmetic only, so no maths library can change the outcome. lo >= 1.
  int64_t LogBetween(int64_t lo, int64_t hi) {
    if (hi <= lo) return lo;
    const int loBits = std::bit_width(static_cast<uint64_t>(lo));
    const int hiBits = std::bit_width(static_cast<uint64_t>(hi));
    const int bits = static_cast<int>(std::min(Between(loBits, hiBits), Between(loBits, hiBits)));
    const int64_t top = int64_t{1} << (bits - 1);
    return std::clamp(top + static_cast<int64_t>(Below(static_cast<uint64_t>(top))), lo, hi);
  }

  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

  void Fill(char* out, size_t n) {
    while (n >= 8) {
      const uint64_t v = Next();
      for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (8 * i));
      out += 8;
      n -= 8;
    }
    const uint64_t v = Next();
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(v >> (8 * i));
  }

 private:
  static uint64_t SplitMix(uint64_t* x) {
    uint64_t z = (*x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  uint64_t s_[4];
};

}  // namespace velmar::sample
