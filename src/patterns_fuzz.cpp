// libFuzzer target: path patterns. The input's lines up to the first empty one are
// patterns, the rest paths; newMatcher and Match are compared with a plain model of the
// pattern language.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = velmar::fuzz::matchPatterns(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!fault.empty()) {
    std::fprintf(stderr, "patterns: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
