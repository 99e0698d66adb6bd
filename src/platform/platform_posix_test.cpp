// RunProcess on POSIX: at the deadline the child's whole process group ends, so
// whatever a script started cannot outlive it or keep its output pipe open. What the
// system tells of the disk under a path, which desktop tool the file dialog asks, and a
// thread put below the others.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"
#include "util/text.h"

namespace velmar::platform {
namespace {

VELMAR_THREADED_SUITES(ThreadPriority);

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
int NiceOfThisThread() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

TEST(ThreadPriority, LowerThreadPriorityLowersTheCallingThreadOnly) {
  const int before = NiceOfThisThread();
  int lowered = before;
  std::thread([&] {
    LowerThreadPriority();
    lowered = NiceOfThisThread();
  }).join();
  EXPECT_EQ(lowered, std::min(before + 10, 19));
  EXPECT_EQ(NiceOfThisThread(), before);
}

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

// The dialog is zenity where it is installed, else kdialog, else none; each stand-in
// prints its name and its arguments, so a wrong tool, title or filter shows.
TEST(PlatformPosix, PickProgramFileAsksZenityElseKdialog) {
  struct Case {
    std::vector<std::string> tools;
    std::string printed;
  };
  const Case cases[] = {
      {{"zenity", "kdialog"},
       "zenity [--file-selection] [--title=Select Velmar.exe in your Velmar folder] "
       "[--file-filter=Velmar (Velmar.exe) | Velmar.exe] [--file-filter=Programs (*.exe) | *.exe]"},
      {{"kdialog"},
       "kdialog [--title] [Select Velmar.exe in your Velmar folder] [--getopenfilename] [.] "
       "[Velmar.exe|Velmar (Velmar.exe)\n*.exe|Programs (*.exe)]"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    testutil::ScratchDir dir;
    dir.MakeDir("bin");
    for (const std::string& tool : c.tools) {
      const std::string script =
          dir.Write("bin/" + tool, "#!/bin/sh\nprintf '%s' " + tool + "\nprintf ' [%s]' \"$@\"\n");
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    testutil::ScopedEnv path("PATH", dir.Full("bin"));
    const std::vector<std::string> lines = PickProgramFile("Velmar.exe", std::chrono::seconds(20));
    EXPECT_EQ(Join(lines, "\n"), c.printed) << Join(c.tools, ",");
  }
}

}  // namespace
}  // namespace velmar::platform
