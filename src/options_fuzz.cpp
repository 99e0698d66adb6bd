// libFuzzer target: parsing the command line, with arguments split from the input at NUL
// bytes, against a plain model of the option rules.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = velmar::fuzz::parseArguments(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!fault.empty()) {
    std::fprintf(stderr, "options: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
