// How a check run tells the active front end what it is doing.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmar {

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Within the current phase, `done` of `total` bytes of the current item are processed.
  virtual void Progress(std::string_view label, int64_t done, int64_t total) = 0;
  // The progress display of the current item ends.
  virtual void ProgressDone() = 0;
  // A phase begins, or the current phase gets a new label.
  virtual void Step(std::string_view id, std::string_view label) = 0;
};

// The process-wide reporter every check calls. It starts as the console reporter; the
// window replaces it before any run starts, never during one.
extern Reporter* reporter;

}  // namespace velmar
