// libFuzzer target: crash-log key lines over arbitrary text, compared with a plain model
// of the selection rules.
#include <cstddef>
#include <cstdint>

#include "fuzz/crashlog_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmar::fuzz::abortOnFault("crashlog", velmar::fuzz::crashLogLines(velmar::fuzz::asText(data, size)));
  return 0;
}
