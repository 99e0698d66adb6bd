// libFuzzer target: the archive reader and the entry reader over arbitrary file bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/grf_target.h"
#include "platform/platform.h"

namespace {

// The reader works on files, so every input goes through one scratch file of this
// process, removed at exit.
const std::string& scratchPath() {
  static const std::string path = [] {
    auto made = velmar::platform::CreateTempFile(velmar::platform::TempDir(), "velmar-grf-fuzz-*.grf");
    if (!made.ok()) std::abort();
    return made.value;
  }();
  return path;
}

void removeScratch() { velmar::platform::RemoveFile(scratchPath()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratchPath();
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (velmar::platform::WriteFile(scratchPath(), velmar::fuzz::asText(data, size))) std::abort();
  const std::string held = velmar::fuzz::readWholeArchive(scratchPath());
  if (!held.empty()) {
    std::fprintf(stderr, "%s\n", held.c_str());
    std::abort();
  }
  return 0;
}
