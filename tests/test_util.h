// Helpers shared by the tests: scratch folders and files, and capturing the reporter.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "report.h"
#include "reporter.h"
#include "scan_map.h"

// Names the test suites of a file that start threads (directly, or through the worker pool,
// the window host, the loopback server or the checker run with several workers), so that
// the ThreadSanitizer run picks them: CMake gives their tests the CTest label "threads", and
// scripts/check_thread_labels.py fails the house rules when a file that starts threads
// names none.
#define VELMAR_THREADED_SUITES(...) static_assert(true)

namespace velmar::testutil {

// A fresh folder under the temporary folder, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // rel uses "/"; parent folders are created as needed. Returns the full path.
  std::string Write(std::string_view rel, std::string_view content = {}) const;
  std::string MakeDir(std::string_view rel) const;
  std::string Full(std::string_view rel) const;

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path);
// A symbolic link at `link` to `target` (a folder when `folder`); false where the system
// or this user may not make one.
bool MakeSymlink(const std::string& target, const std::string& link, bool folder = false);
// The time stamp of the report file names, "YYYYMMDD-HHMMSS", `ahead` seconds from now.
std::string ReportStamp(int ahead);
// `p` without its drive ("\Games" for "C:\Games"): the form Windows reads from the current
// drive. Elsewhere, and for UNC paths, `p` itself.
std::string WithoutDrive(const std::string& p);

// Makes `dir` the working folder while alive (children started meanwhile inherit it) and
// restores the previous one after.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const std::string& dir);
  ~ScopedWorkingDir();
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

 private:
  std::string previous_;
};

// Sets the modification time of the file at `path`.
void SetModified(const std::string& path, platform::Clock::time_point t);
// The lines that start with prefix, in their order.
std::vector<std::string> StartingWith(const std::vector<std::string>& lines, std::string_view prefix);
// The saved report's path, from a check run's "Full report saved to: " line; empty when
// the run printed none.
std::string SavedReportPath(std::string_view output);
// The lines of the report's section with this title, or the one line "(no such section)".
std::vector<std::string> SectionLines(const Report& r, std::string_view title);

// A file of a test with the texts that its localFile views, for the checks that take one.
struct OwnedFile {
  std::string Rel, Abs;
  int64_t Size = 0;
  operator localFile() const { return {Rel, Abs, Size}; }  // NOLINT: stands in where a localFile goes
};

// Sets an environment variable while alive (an empty value removes it) and restores its
// previous value after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name), previous_(platform::GetEnv(name)) {
    platform::SetEnv(name, value);
  }
  ~ScopedEnv() { platform::SetEnv(name_.c_str(), previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string previous_;
};

// Records every reporter call while alive and restores the previous reporter after.
class RecordingReporter : public Reporter {
 public:
  RecordingReporter();
  ~RecordingReporter() override;
  void Progress(std::string_view label, int64_t done, int64_t total) override;
  void ProgressDone() override;
  void Step(std::string_view id, std::string_view label) override;

  // "step id|label", "progress label|done|total", "done"
  std::vector<std::string> calls;

 private:
  Reporter* previous_;
};

}  // namespace velmar::testutil
