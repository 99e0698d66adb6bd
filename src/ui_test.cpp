/*
 * Checks the percentage and label helpers by value and the console reporter by the exact bytes it
 * writes, carriage returns and padding included. The last test covers the throttling in progress,
 * using real pauses and a recording reporter.
 */
#include "ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "test_util.h"

namespace velmar {
namespace {

// Runs f against a console reporter writing into a temporary file; returns the output.
template <typename F>
std::string ConsoleOutput(F f) {
  std::FILE* out = std::tmpfile();
  consoleReporter c(out);
  f(c);
  std::string text;
  // C requires a repositioning call between writing and reading the same stream; this also goes
  // back to the start.
  std::rewind(out);
  // ch is an int so that EOF stays distinct from the byte 0xFF.
  for (int ch; (ch = std::fgetc(out)) != EOF;) text += static_cast<char>(ch);
  std::fclose(out);
  return text;
}

TEST(Percent, Table) {
  const struct {
    int64_t done, total;
    int want;
  } cases[] = {{0, 0, 100}, {5, -1, 100}, {0, 10, 0}, {5, 10, 50}, {999, 1000, 99}, {20, 10, 100}};
  for (const auto& c : cases) EXPECT_EQ(percent(c.done, c.total), c.want) << c.done << "/" << c.total;
}

TEST(TrimLabel, KeepsTheEnd) {
  const std::string fifty(50, 'a');
  EXPECT_EQ(trimLabel(fifty, 50), fifty);
  const std::string fiftyOne = "b" + fifty;
  EXPECT_EQ(trimLabel(fiftyOne, 50), "..." + fifty.substr(0, 47));
  EXPECT_EQ(trimLabel(fiftyOne, 50).size(), 50u);
}

TEST(ConsoleReporter, StepsPrintOncePerPhase) {
  std::string out = ConsoleOutput([](consoleReporter& c) {
    c.Step("", "ignored: same as the empty start");
    c.Step("files", "Verifying game files");
    // Same id as the call before, so its different label is not printed.
    c.Step("files", "Checking the files inside data.grf");
    c.Step("crash", "Reading crash logs");
  });
  EXPECT_EQ(out, "Verifying game files...\nReading crash logs...\n");
}

TEST(ConsoleReporter, PercentageOnlyForLargeItems) {
  const int64_t kFrom = 67108864;
  EXPECT_EQ(ConsoleOutput([&](consoleReporter& c) { c.Progress("x", 1, kFrom - 1); }), "");
  std::string shown = ConsoleOutput([&](consoleReporter& c) {
    c.Progress("checking data.grf", kFrom / 2, kFrom);
    c.ProgressDone();
    c.ProgressDone();  // nothing is visible any more
  });
  // The 17-byte label is padded with 33 blanks to 50. The wipe appears once, although ProgressDone
  // ran twice.
  EXPECT_EQ(shown, "\r  " + std::string("checking data.grf") + std::string(33, ' ') + "  50%" + "\r" +
                       std::string(60, ' ') + "\r");
  EXPECT_NE(ConsoleOutput([&](consoleReporter& c) { c.Progress("x", 2 * kFrom, kFrom); }).find("100%"),
            std::string::npos);
}

TEST(Progress, ThrottlesToOneReportPer120ms) {
  testutil::RecordingReporter rec;
  progress p("label", 100);
  p.add(10);  // the first call always reports
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  p.add(10);
  p.Write("abcde");
  ASSERT_EQ(rec.calls, (std::vector<std::string>{"progress label|10|100"}));
  // Withheld reports still count: 10 + 10 + 5 bytes. The next report therefore jumps from 10 to
  // 26.
  EXPECT_EQ(p.done, 25);
  std::this_thread::sleep_for(std::chrono::milliseconds(130));
  p.add(1);
  p.finish();
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"progress label|10|100", "progress label|26|100", "done"}));
}

}  // namespace
}  // namespace velmar
