// Console progress: the text-mode Reporter.
#pragma once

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

}  // namespace velmar
