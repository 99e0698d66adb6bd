// libFuzzer target: reading and checking DATA.INI over arbitrary file bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/dataini_target.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// The check reads a client folder, so every input becomes the DATA.INI of one scratch
// folder of this process (next to a reserved scratch file of the same name), removed at
// exit. The check only reads; values with ".." may make it look outside, never write.
struct scratch {
  std::string reserved, root;
};

const scratch& scratchFolder() {
  static const scratch s = [] {
    auto made = velmar::platform::CreateTempFile(velmar::platform::TempDir(), "velmar-dataini-fuzz-*");
    if (!made.ok()) std::abort();
    scratch out{made.value, made.value + ".client"};
    std::error_code ec;
    if (!fs::create_directory(out.root, ec)) std::abort();
    velmar::fuzz::prepareClientFolder(out.root);
    return out;
  }();
  return s;
}

void removeScratch() {
  std::error_code ec;
  fs::remove_all(scratchFolder().root, ec);
  velmar::platform::RemoveFile(scratchFolder().reserved);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratchFolder();
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmar::fuzz::abortOnFault("DATA.INI check",
                             velmar::fuzz::checkDataIniBytes(scratchFolder().root, velmar::fuzz::asText(data, size)));
  return 0;
}
