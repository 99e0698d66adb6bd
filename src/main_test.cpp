#include "main.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmar {
namespace {

TEST(Main, UnexpectedFailureGivesStatus2AfterThePause) {
  int pauses = 0;
  ::testing::internal::CaptureStdout();
  int status = runGuarded([]() -> int { throw std::runtime_error("disk on fire"); }, [&] { ++pauses; });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nUNEXPECTED ERROR: disk on fire\n");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(runGuarded([] { return 1; }, [&] { ++pauses; }), 1);
  EXPECT_EQ(pauses, 1);  // a normal end passes through untouched
}

}  // namespace
}  // namespace velmar
