// GoogleTest entry shared by every test file.
#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Worker threads start only in the tests that ask for them (their suites are named in
  // VELMAR_THREADED_SUITES and run under ThreadSanitizer); every other test, and every
  // checker it starts, works on one worker unless the caller set a count.
  if (velmar::platform::GetEnv("VELMAR_THREADS").empty()) velmar::platform::SetEnv("VELMAR_THREADS", "1");
  return RUN_ALL_TESTS();
}
