// libFuzzer target: parsing the command line, with arguments split from the input at NUL
// bytes, against a plain model of the option rules.
#include <cstddef>
#include <cstdint>

#include "fuzz/options_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmar::fuzz::abortOnFault("options", velmar::fuzz::parseArguments(velmar::fuzz::asText(data, size)));
  return 0;
}
