/*
 * Runs collectCrashLogs and crashLogKeyLines on made-up logs and compares the exact report text.
 * The collector tests write real files into a scratch folder, set their ages, run the collector on
 * a new Report, then look at the crash log section, the highlights and the CrashLogFound flag. The
 * helpers return each file's modification time, and the expected headings are built from it, so no
 * expected text depends on the day or time zone of the run. The key line tests need no files and
 * pass text straight in.
 */
#include "check_crashlogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"
#include "util/path.h"
#include "util/text.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testutil::ScratchDir;
using Lines = std::vector<std::string>;
using std::chrono::hours;

// Must equal the checker's own kSectionTitle, which is private to its source file, because the
// tests ask the report for the section by this title.
constexpr const char* kTitle = "CRASH LOGS IN CLIENT FOLDER";

// Fractions are cut off so that a file system storing coarser times cannot shift the second that
// the expected heading prints.
platform::Clock::time_point wholeSecondsAgo(platform::Clock::duration ago) {
  return std::chrono::floor<std::chrono::seconds>(platform::Clock::now() - ago);
}

// Writes a file and dates it `ago` before now; returns its modification time.
platform::Clock::time_point writeAged(const ScratchDir& d, const std::string& rel, const std::string& content,
                                      platform::Clock::duration ago) {
  const auto t = wholeSecondsAgo(ago);
  // The date is set after the write, since writing would set it back to now.
  testutil::SetModified(d.Write(rel, content), t);
  return t;
}

// With seconds for log headings, without them for the highlight and the dump rows, matching
// dateTime and dateMinutes in the checker.
std::string stamp(platform::Clock::time_point t, bool seconds) {
  const platform::LocalTime l = platform::ToLocalTime(t);
  std::string s = Sprintf("%04d-%02d-%02d %02d:%02d", l.year, l.month, l.day, l.hour, l.minute);
  return seconds ? s + Sprintf(":%02d", l.second) : s;
}

std::string logHeading(const std::string& rel, platform::Clock::time_point t) {
  return Sprintf("----- %s (modified %s) -----", rel, stamp(t, true));
}

// The report names a log in a subfolder with the system's separator, so a fixed slash here would
// fail on Windows.
std::string sub(const char* folder, const char* name) {
  return folder + std::string(1, platform::kPathSeparator) + name;
}

Lines headings(const Section& sec) { return testutil::StartingWith(sec.Lines, "----- "); }

TEST(CollectCrashLogs, ClassifiesByLowerCasedName) {
  ScratchDir d;
  const auto t1 = writeAged(d, "Crash.TXT", "one", hours(1));
  const auto t2 = writeAged(d, "gepard_0412.log", "two", hours(2));
  const auto t3 = writeAged(d, "ERRORLOG.txt", "three", hours(3));
  // Near misses, each failing one condition: errorlog counts with .txt but not with .log,
  // gepard.dat and crash.txt.bak have the wrong extension, crash has none, and readme.txt has no
  // telling name.
  for (const char* other : {"errorlog.log", "gepard.dat", "crash.txt.bak", "crash", "readme.txt"}) d.Write(other, "x");
  // A folder is skipped however log-like its name is.
  d.MakeDir("crash.log");
  // The name contains "crash", but the .dmp extension is tested first, so it is listed as a dump
  // and not copied as a log.
  const auto dumpTime = writeAged(d, "crashdump.dmp", "dump", hours(4));
  Report r;
  collectCrashLogs(r, d.path());
  const Section& sec = r.Section(kTitle);
  EXPECT_EQ(headings(sec),
            (Lines{logHeading("Crash.TXT", t1), logHeading("gepard_0412.log", t2), logHeading("ERRORLOG.txt", t3)}));
  // Guards the iterator arithmetic below, which needs at least three lines.
  ASSERT_GE(sec.Lines.size(), 3u);
  EXPECT_EQ(Lines(sec.Lines.end() - 3, sec.Lines.end()),
            (Lines{"", "Crash dump files (send the newest one to the staff if asked):",
                   Sprintf("  %s  4 bytes  %s", stamp(dumpTime, false), d.Full("crashdump.dmp"))}));
}

TEST(CollectCrashLogs, SearchesImmediateSubfoldersOnly) {
  ScratchDir d;
  const auto t = writeAged(d, "Logs/crash_0412.log", "exception here", hours(1));
  // Dated now, so if the search went this deep, this log would come first and take over the
  // highlight.
  writeAged(d, "Logs/deeper/crash.txt", "x", std::chrono::seconds(0));
  Report r;
  collectCrashLogs(r, d.path());
  const std::string rel = sub("Logs", "crash_0412.log");
  EXPECT_EQ(headings(r.Section(kTitle)), Lines{logHeading(rel, t)});
  EXPECT_EQ(r.Highlights, (Lines{Sprintf("newest crash log: %s (%s)", rel, stamp(t, false)), "  exception here"}));
}

TEST(CollectCrashLogs, CopiesTheThreeNewestLogs) {
  ScratchDir d;
  // The newest log sits in a subfolder, which shows that both levels are sorted together. Its CRLF
  // ends and trailing blank lines must not reach the report.
  const auto t1 = writeAged(d, "a/crash1.txt", "first\r\nline two\r\n\n\n", hours(1));
  writeAged(d, "crash4.txt", "fourth", hours(4));
  const auto t3 = writeAged(d, "crash3.txt", "third", hours(3));
  const auto t2 = writeAged(d, "crash2.txt", "second", hours(2));
  Report r;
  collectCrashLogs(r, d.path());
  EXPECT_EQ(r.Section(kTitle).Lines,
            (Lines{logHeading(sub("a", "crash1.txt"), t1), "first", "line two", logHeading("crash2.txt", t2), "second",
                   logHeading("crash3.txt", t3), "third", "(1 older log file(s) not included)"}));
}

TEST(CollectCrashLogs, LogsAreCutAfter64KiB) {
  // One line of 64 KiB: the report shows its first 1,000 characters and, in the cut
  // mark, how much of it was kept.
  const std::string kept(65536, 'k');
  const std::string shown = std::string(kShownTextLimit, 'k') + "...(cut, 65536 bytes)";
  // The second log has 65,556 bytes. The checker reads 65,537 of them, enough to know that
  // something is cut, and 65,556 / 1024 = 64.02 is shown as 64.0 KB.
  struct Case {
    const char* name;
    std::string content;
    Lines lines;
  } cases[] = {
      {"exactly 64 KiB", kept, {shown}},
      {"one byte more", kept + "\nerror after the cut", {shown, "... (cut, file is 64.0 KB)"}},
  };
  for (const auto& c : cases) {
    ScratchDir d;
    writeAged(d, "crash.log", c.content, hours(1));
    Report r;
    collectCrashLogs(r, d.path());
    const Lines& lines = r.Section(kTitle).Lines;
    // One more than the case lists, for the heading.
    ASSERT_EQ(lines.size(), c.lines.size() + 1) << c.name;
    EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), c.lines) << c.name;
    // Key lines come from the kept part only.
    EXPECT_EQ(r.Highlights.size(), 1u) << c.name;
  }
}

TEST(CollectCrashLogs, RecentMeansLessThanThirtyDays) {
  // The limit is 720 hours; a full day's margin on either side keeps the run time of the test from
  // mattering. A future date gives a negative age, which is below the limit.
  struct Case {
    const char* name;
    platform::Clock::duration ago;
    bool recent;
  } cases[] = {
      {"31 days ago", hours(24 * 31), false},
      {"29 days ago", hours(24 * 29), true},
      {"in the future", -hours(48), true},
  };
  for (const auto& c : cases) {
    ScratchDir d;
    const auto t = writeAged(d, "crash.txt", "Version 1.2\nnothing\n", c.ago);
    Report r;
    collectCrashLogs(r, d.path());
    EXPECT_EQ(r.CrashLogFound, c.recent) << c.name;
    // An old log is still highlighted; its age changes just the flag.
    EXPECT_EQ(r.Highlights, (Lines{Sprintf("newest crash log: crash.txt (%s)", stamp(t, false)), "  Version 1.2"}))
        << c.name;
  }
}

TEST(CollectCrashLogs, UnreadableNewestLogGivesNoHighlights) {
  if (platform::kWindows) GTEST_SKIP() << "symbolic links need extra rights on Windows";
  ScratchDir d;
  const auto older = writeAged(d, "crash_old.txt", "error: old", hours(24));
  // A dangling link is still listed, because Lstat describes the link itself, and being just
  // created it sorts first. Opening it then fails.
  fs::create_symlink(d.Full("nowhere"), d.Full("crash_new.txt"));
  Report r;
  collectCrashLogs(r, d.path());
  const Lines& lines = r.Section(kTitle).Lines;
  ASSERT_EQ(lines.size(), 3u);
  // The failure line carries the full path, unlike the headings.
  EXPECT_TRUE(StartsWith(lines[0], d.Full("crash_new.txt") + ": cannot read (")) << lines[0];
  EXPECT_TRUE(EndsWith(lines[0], ")"));
  EXPECT_EQ(lines[1], logHeading("crash_old.txt", older));
  EXPECT_EQ(lines[2], "error: old");
  // Highlights and the flag come from the first log in the order alone, so the readable older one
  // does not take its place, though it is a day old.
  EXPECT_TRUE(r.Highlights.empty());
  EXPECT_FALSE(r.CrashLogFound);
}

TEST(CollectCrashLogs, DumpsWithoutLogs) {
  ScratchDir d;
  const auto t1 = writeAged(d, "a.dmp", std::string(2048, 'd'), hours(1));
  const auto t2 = writeAged(d, "Dumps/B.DMP", "dd", hours(2));
  Report r;
  collectCrashLogs(r, d.path());
  EXPECT_EQ(r.Section(kTitle).Lines,
            (Lines{"No crash logs found.", "", "Crash dump files (send the newest one to the staff if asked):",
                   Sprintf("  %s  2.0 KB  %s", stamp(t1, false), d.Full("a.dmp")),
                   Sprintf("  %s  2 bytes  %s", stamp(t2, false), d.Full("Dumps/B.DMP"))}));
  // Dumps never set the flag, however recent they are.
  EXPECT_FALSE(r.CrashLogFound);
  EXPECT_TRUE(r.Highlights.empty());
}

TEST(CollectCrashLogs, AtMostFiveDumpsNewestFirst) {
  ScratchDir d;
  for (int i = 1; i <= 7; ++i) writeAged(d, Sprintf("dump%d.dmp", i), "x", hours(i));
  Report r;
  collectCrashLogs(r, d.path());
  const Lines& lines = r.Section(kTitle).Lines;
  // Three lines come before the dumps: the "no logs" line, a blank and the title. Dump i is
  // therefore at index 2 + i, and the two left out are not mentioned.
  ASSERT_EQ(lines.size(), 3u + 5u);
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(EndsWith(lines[2 + i], Sprintf("dump%d.dmp", i))) << lines[2 + i];
}

TEST(CollectCrashLogs, EmptyOrMissingFolder) {
  ScratchDir d;
  // A folder that cannot be listed yields no entries, so it reads the same as an empty one.
  for (const std::string& root : {d.path(), d.Full("missing")}) {
    Report r;
    collectCrashLogs(r, root);
    EXPECT_EQ(r.Section(kTitle).Lines, Lines{"No crash logs found."}) << root;
  }
}

TEST(CrashLogKeyLines, SelectsTellingLines) {
  // The 200-byte limit applies to the trimmed line and includes 200 itself: "error" plus 195 dots
  // passes. Lines starting with 0x need no telling word.
  struct Case {
    const char* name;
    std::string log;
    Lines want;
  } cases[] = {
      {"each telling word, in any case",
       "Unhandled Exception\nEIP=0040\nVersion: 3\nACCESS VIOLATION\nfile missing\nsprite not found\n"
       "in DATA.GRF\nError 5\nnothing here\n",
       {"  Unhandled Exception", "  EIP=0040", "  Version: 3", "  ACCESS VIOLATION", "  file missing",
        "  sprite not found", "  in DATA.GRF", "  Error 5"}},
      {"trimmed, CRLF, blank lines skipped", "\r\n   \t error one \t\r\n\r\n", {"  error one"}},
      {"200 bytes is still short enough", "error" + std::string(195, '.'), {"  error" + std::string(195, '.')}},
      {"a 250-byte line is not", "exception" + std::string(241, '.'), {}},
      {"address lines in any case", "0x1234 foo\n0X5678 bar\n", {"  0x1234 foo", "  0X5678 bar"}},
  };
  for (const auto& c : cases) EXPECT_EQ(crashLogKeyLines(c.log), c.want) << c.name;
}

TEST(CrashLogKeyLines, AtMostTenAddressLinesAndThirtyInAll) {
  std::string log;
  Lines want;
  for (int i = 0; i < 15; ++i) {
    // Each line also contains "error", yet the last five are dropped: a line starting with 0x is
    // judged by the address limit alone.
    log += Sprintf("0x%04d error in frame\n", i);
    if (i < 10) want.push_back(Sprintf("  0x%04d error in frame", i));
  }
  for (int i = 0; i < 40; ++i) {
    log += Sprintf("error %d\n", i);
    // The ten address lines count towards the total of 30, which leaves room for 20 of these.
    if (i < 20) want.push_back(Sprintf("  error %d", i));
  }
  EXPECT_EQ(crashLogKeyLines(log), want);
}

}  // namespace
}  // namespace velmar
