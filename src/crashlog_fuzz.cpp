// libFuzzer target: crash-log key lines over arbitrary text, compared with a plain model
// of the selection rules.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = velmar::fuzz::crashLogLines(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!fault.empty()) {
    std::fprintf(stderr, "crashlog: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
