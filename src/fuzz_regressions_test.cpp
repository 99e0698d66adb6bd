#include <gtest/gtest.h>

#include <string>

#include "fuzz_targets.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/path.h"

namespace velmar {
namespace {

using testing::ReadAll;
using testing::ScratchDir;

// The saved inputs of one fuzz target; none when the folder is absent or empty.
std::vector<std::string> savedInputs(const char* target) {
  const std::string dir = path::Join(VELMAR_FUZZ_REGRESSIONS_DIR, target);
  std::vector<std::string> files;
  for (const platform::DirEntry& e : platform::ReadDir(dir).value) {
    if (e.type == platform::FileType::kRegular) files.push_back(path::Join(dir, e.name));
  }
  return files;
}

// Each input once crashed its fuzz target; passing means it no longer does.
TEST(FuzzRegressions, ArchivesStillRead) {
  ScratchDir scratch;
  for (const std::string& input : savedInputs("grf")) {
    SCOPED_TRACE(input);
    const std::string copy = scratch.Write("input.grf", ReadAll(input));
    fuzz::readWholeArchive(copy);
  }
}

TEST(FuzzRegressions, ManifestsStillParse) {
  for (const std::string& input : savedInputs("manifest")) {
    SCOPED_TRACE(input);
    fuzz::readManifest(ReadAll(input));
  }
}

}  // namespace
}  // namespace velmar
