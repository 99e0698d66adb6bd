#include "reporter.h"

#include "ui.h"

namespace velmar {
namespace {

constexpr auto kReportEvery = std::chrono::milliseconds(120);

// Made on first use rather than as an object of its own at namespace scope, whose
// construction could come after that of `reporter`: the pointer is either not yet set
// or points at a finished reporter.
consoleReporter& ConsoleReporter() {
  static consoleReporter instance;
  return instance;
}

}  // namespace

Reporter* reporter = &ConsoleReporter();

void progress::add(int64_t n) {
  done += n;
  const auto now = Clock::now();
  if (told_ && now - last_ <= kReportEvery) return;
  told_ = true;
  last_ = now;
  reporter->Progress(label, done, total);
}

void progress::finish() { reporter->ProgressDone(); }

}  // namespace velmar
