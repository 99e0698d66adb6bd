// How a check run tells the active front end what it is doing: phases, and the
// throttled byte counter that the hashing and archive code feeds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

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

// Where the console modes' messages go, one line at a time without its line end. Lower
// units hand their messages to one of these and never print themselves, so the window,
// which has no console, simply passes none.
using lineSink = std::function<void(const std::string&)>;

// The process-wide reporter every check calls. It starts as the console reporter; the
// window replaces it before any run starts, never during one.
extern Reporter* reporter;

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
