// libFuzzer target: reading a manifest (gzip or plain JSON) from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/manifest_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmar::fuzz::abortOnFault("manifest", velmar::fuzz::readManifest(velmar::fuzz::asText(data, size)));
  return 0;
}
