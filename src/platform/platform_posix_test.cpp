// RunProcess on POSIX: at the deadline the child's whole process group ends, so
// whatever a script started cannot outlive it or keep its output pipe open. And what the
// system tells of the disk under a path.
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "util/text.h"

namespace velmar::platform {
namespace {

// Gone, or a zombie waiting for whoever adopted it to collect it.
bool Ended(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidField, name, state;
  stat >> pidField >> name >> state;
  return state == "Z" || state == "X";
}

bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!Ended(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(PlatformPosix, DeadlineEndsTheWholeProcessGroup) {
  struct Case {
    const char* name;
    const char* script;
  };
  // The shell prints the process id of a background sleeper; in the second case the
  // shell itself ends at once and only the sleeper holds the output pipe.
  const Case cases[] = {
      {"shell waiting for its child", "sleep 30 & echo $!; wait"},
      {"orphan holding the pipe", "sleep 30 & echo $!"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    ProcessResult run = RunProcess("sh", {"-c", c.script}, {}, std::chrono::milliseconds(800));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.err.message(), "context deadline exceeded") << c.name;
    EXPECT_LT(took, std::chrono::seconds(5)) << c.name;
    const std::string pidText(TrimSpace(run.output));
    ASSERT_FALSE(pidText.empty()) << c.name;
    EXPECT_TRUE(EndsWithin(static_cast<pid_t>(std::stol(pidText)), std::chrono::seconds(3))) << c.name;
  }
}

// A path the system says nothing about gives no answer, so that the caller falls back
// to reading as on a hard disk rather than taking a guess for the truth.
TEST(PlatformPosix, DiskSeeksIsEmptyWhereNoBlockDeviceAnswers) {
  for (const char* path : {"/no/such/folder", "/proc", "/proc/self/status"}) {
    EXPECT_FALSE(DiskSeeks(path).has_value()) << path;
  }
}

// A folder on a block device of this machine gets the answer of its disk, through a
// partition or device-mapper layer if there is one.
TEST(PlatformPosix, DiskSeeksAnswersForAFolderOnABlockDevice) {
  struct stat st {};
  ASSERT_EQ(stat("/", &st), 0);
  const std::string dev = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  if (!Stat(dev).ok()) GTEST_SKIP() << "the root is on no block device here";
  EXPECT_TRUE(DiskSeeks("/").has_value());
}

}  // namespace
}  // namespace velmar::platform
