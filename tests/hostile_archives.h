// Archives made to hurt a reader: sizes at the limits of their fields, tables that claim
// too much, names repeated thousands of times. Shared by the robustness tests and the
// tests that compare one worker with several.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "grf_writer.h"

namespace velmar::testutil {

struct HostileArchive {
  std::string file;
  std::function<void(GrfWriter&)> build;
  std::vector<std::string> findings;  // texts the deep check's report must hold
};

std::vector<HostileArchive> HostileArchives();

}  // namespace velmar::testutil
