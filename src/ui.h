// Console progress: the text-mode Reporter and the throttled byte counter that the
// hashing and archive code feeds.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "reporter.h"

namespace velmar {

// 100 when total is zero or negative; else done*100/total, at most 100.
int percent(int64_t done, int64_t total);
// s when it fits in n bytes, else "..." and its last n-3 bytes.
std::string trimLabel(std::string_view s, size_t n);

class consoleReporter : public Reporter {
 public:
  explicit consoleReporter(std::FILE* out = stdout) : out_(out) {}
  void Progress(std::string_view label, int64_t done, int64_t total) override;
  void ProgressDone() override;
  void Step(std::string_view id, std::string_view label) override;

 private:
  std::FILE* out_;
  std::string lastID;
  bool shown = false;
};

// Counts bytes of one piece of work and tells the process-wide reporter at most every
// 120 milliseconds.
class progress {
 public:
  progress(std::string label, int64_t total) : label(std::move(label)), total(total) {}

  // Counts a block that was also fed elsewhere (for example to a hash).
  void Write(std::string_view block) { add(static_cast<int64_t>(block.size())); }
  void add(int64_t n);
  void finish();

  std::string label;
  int64_t total;
  int64_t done = 0;

 private:
  using Clock = std::chrono::steady_clock;
  bool told_ = false;
  Clock::time_point last_;
};

}  // namespace velmar
