#include "reporter.h"

namespace velmar {
namespace {

constexpr auto kReportEvery = std::chrono::milliseconds(120);

}  // namespace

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
