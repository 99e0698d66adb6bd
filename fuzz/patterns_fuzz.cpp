// libFuzzer target: path patterns. The input's lines up to the first empty one are
// patterns, the rest paths; newMatcher and Match are compared with a plain model of the
// pattern language.
#include <cstddef>
#include <cstdint>

#include "fuzz/patterns_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmar::fuzz::abortOnFault("patterns", velmar::fuzz::matchPatterns(velmar::fuzz::asText(data, size)));
  return 0;
}
