// libFuzzer target: crash-log key lines over arbitrary text, compared with a plain model
// of the selection rules, and the report that shows the text holding no raw control.
#include <cstddef>
#include <cstdint>

#include "fuzz/crashlog_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view log = velmar::fuzz::asText(data, size);
  velmar::fuzz::abortOnFault("crashlog", velmar::fuzz::crashLogLines(log));
  velmar::fuzz::abortOnFault("crashlog shown", velmar::fuzz::crashLogShown(log));
  return 0;
}
