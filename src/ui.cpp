/*
 * Prints progress as text: Step writes one line per new id, and Progress redraws a single line in
 * place, for large items only. The shown flag links Progress to ProgressDone, which wipes that
 * line only if one was drawn.
 */
#include "ui.h"

#include "util/format.h"

namespace velmar {
namespace {

constexpr int64_t kShownFrom = 64LL * 1024 * 1024;  // smaller items never show a percentage

}  // namespace

int percent(int64_t done, int64_t total) {
  if (total <= 0) return 100;
  // Rounds down, so 999 of 1000 gives 99 and 100 appears only once done reaches total.
  int64_t p = done * 100 / total;
  return p > 100 ? 100 : static_cast<int>(p);
}

std::string trimLabel(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  return "..." + std::string(s.substr(s.size() - (n - 3)));
}

// Labels name files and archives: outside text, escaped before it reaches the terminal.
void consoleReporter::Step(std::string_view id, std::string_view label) {
  if (id == lastID) return;
  lastID = id;
  const std::string line = ShowText(label) + "...\n";
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void consoleReporter::Progress(std::string_view label, int64_t done, int64_t total) {
  if (total < kShownFrom) return;
  shown = true;
  std::string line = Sprintf("\r  %-50s %3d%%", trimLabel(ShowText(label), 50), percent(done, total));
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void consoleReporter::ProgressDone() {
  if (!shown) return;
  // The progress line takes 2 + 50 + 1 + 4 = 57 characters, so 60 blanks cover it.
  std::fprintf(out_, "\r%60s\r", "");
  std::fflush(out_);
  shown = false;
}

}  // namespace velmar
