/*
 * Pins the exact text of reports and their helper functions, then checks where a saved report
 * lands on disk. The text tests build a fresh report in memory and compare whole strings or single
 * lines, so a changed line end, limit or cut point shows up. The save tests write real files and
 * follow the path that Save returns. They depend on its folder order: the given folder, then
 * Desktop, home and the temporary folder.
 */
#include "report.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "test_util.h"
#include "util/path.h"
#include "util/text.h"

namespace velmar {
namespace {

// Numbering starts at 1, so the last name also tells the count: Items(60) ends in "f60".
std::vector<std::string> Items(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back("f" + std::to_string(i));
  return v;
}

TEST(Report, EmptyReportText) {
  Report r;
  EXPECT_EQ(r.Text(), "\r\n" + rule("RESULT") + "\r\nNo problems found.\r\n");
}

// A group without entries must leave out its heading too, and problems come before warnings.
TEST(Report, ResultBlockGroups) {
  Report warnOnly;
  warnOnly.Warn("careful");
  EXPECT_EQ(warnOnly.resultLines(), (std::vector<std::string>{"WARNINGS (1):", "  [!] careful"}));

  Report both;
  both.Problem("broken %s", "a.grf");
  both.Warn("odd");
  EXPECT_EQ(both.resultLines(),
            (std::vector<std::string>{"PROBLEMS (1):", "  [X] broken a.grf", "WARNINGS (1):", "  [!] odd"}));
}

// The format is expanded even without arguments, so "%%" becomes "%". Text that may hold a percent
// sign has to go in as an argument to "%s".
TEST(Report, FormattingAlwaysApplies) {
  Report r;
  r.Problem("100%% sure");
  r.Problem("%s", "50% off");
  EXPECT_EQ(r.Problems, (std::vector<std::string>{"100% sure", "50% off"}));
}

TEST(Report, SectionsByExactTitle) {
  Report r;
  Section& a = r.Section("CLIENT FILES");
  EXPECT_EQ(&a, &r.Section("CLIENT FILES"));
  EXPECT_NE(&a, &r.Section("Client Files"));
  EXPECT_EQ(r.Sections.size(), 2u);
}

// A line break inside an added line becomes a CRLF, an empty section prints no heading, and
// highlights appear only in Summary.
TEST(Report, TextLayout) {
  Report r;
  r.Header = {"h1", "h2"};
  r.Problem("p");
  r.Section("EMPTY");
  r.Section("CLIENT FILES").Add("a\nb");
  r.Highlights.push_back("not in the text");
  const std::string want = "h1\r\nh2\r\n\r\n" + rule("RESULT") + "\r\nPROBLEMS (1):\r\n  [X] p\r\n\r\n" +
                           rule("CLIENT FILES") + "\r\na\r\nb\r\n";
  EXPECT_EQ(r.Text(), want);
  // A section that stayed empty keeps its place for lines that arrive later.
  r.Section("EMPTY").Add("late");
  EXPECT_LT(r.Text().find("EMPTY"), r.Text().find("CLIENT FILES"));
}

// The fill brings a rule to 72 bytes: 5 + 6 + 1 for "==== RESULT " leaves 60. A 66-byte title fits
// exactly with no fill, and a longer one is kept whole.
TEST(Report, Rule) {
  EXPECT_EQ(rule("RESULT"), "==== RESULT " + std::string(60, '='));
  EXPECT_EQ(rule("CLIENT FILES"), "==== CLIENT FILES " + std::string(54, '='));
  const std::string t70(70, 'T');
  EXPECT_EQ(rule(t70), "==== " + t70 + " ");
  EXPECT_EQ(rule(std::string(66, 'T')).size(), 72u);
}

// Up to 60 items are listed in full. Beyond that one closing line counts the rest, so 61 and 65
// items both give 61 lines.
TEST(Report, AddListLimit) {
  struct Case {
    int items;
    size_t lines;
    std::string last;
  };
  for (const Case& c : {Case{0, 0, ""}, Case{60, 60, "    f60"}, Case{61, 61, "    ... and 1 more"},
                        Case{65, 61, "    ... and 5 more"}}) {
    Section s("S");
    addList(s, Items(c.items));
    ASSERT_EQ(s.Lines.size(), c.lines) << c.items;
    if (c.lines) {
      EXPECT_EQ(s.Lines.back(), c.last);
    }
  }
}

TEST(Report, JoinShort) {
  EXPECT_EQ(joinShort(Items(3), 3), "f1; f2; f3");
  EXPECT_EQ(joinShort(Items(5), 3), "f1; f2; f3; ... (+2 more, see details below)");
  EXPECT_EQ(joinShort({}, 5), "");
}

// The unit is chosen from the byte count before rounding, which is why 1048575 reads "1024.0 KB"
// and not "1.0 MB".
TEST(Report, SizeStr) {
  const std::pair<int64_t, const char*> cases[] = {
      {-5, "-5 bytes"},          {0, "0 bytes"},          {1023, "1023 bytes"},
      {1024, "1.0 KB"},          {1048575, "1024.0 KB"},  {1048576, "1.0 MB"},
      {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(sizeStr(n), want) << n;
}

TEST(Summary, WholeWhenShort) {
  Report r;
  r.Header = {"h"};
  r.Warn("w");
  EXPECT_EQ(r.Summary(6000), "h\r\nWARNINGS (1):\r\n  [!] w\r\n");
  r.Highlights = {"GPU: x"};
  EXPECT_EQ(r.Summary(6000), "h\r\nWARNINGS (1):\r\n  [!] w\r\nKEY FACTS:\r\n  - GPU: x\r\n");
}

TEST(Summary, LongResultLinesCut) {
  // "  [X] " is 6 bytes, so these problems make lines of 300 and 301 bytes.
  Report r;
  r.Problem("%s", std::string(294, 'a'));
  r.Problem("%s", std::string(295, 'b'));
  const std::string s = r.Summary(6000);
  EXPECT_NE(s.find("  [X] " + std::string(294, 'a') + "\r\n"), std::string::npos);
  // The 301-byte line keeps its first 300 bytes, the 6-byte prefix and 294 letters, before the
  // dots.
  EXPECT_NE(s.find("  [X] " + std::string(294, 'b') + "...\r\n"), std::string::npos);
}

TEST(Summary, CutOnCharacterBoundary) {
  // Header line of 5998 ASCII bytes then a 3-byte character: byte 6000 is inside it.
  Report r;
  r.Header = {std::string(5998, 'x') + "\xEA\xB0\x80"};
  const std::string s = r.Summary(6000);
  EXPECT_EQ(s, std::string(5998, 'x') + "\r\n... (see the full report file)\r\n");
  // The limit covers the text before the closing notice; the notice adds its own 34 bytes on top.
  EXPECT_LE(s.size(), 6000u + 34u);
}

// The cut first falls between "\r" and "\n", then steps back to 5999 so the notice supplies the
// only line end.
TEST(Summary, CutNeverSplitsALineEnd) {
  // A header line of 5999 bytes: its line end's "\r" is byte 6000, its "\n" the next.
  Report r;
  r.Header = {std::string(5999, 'x'), "y"};
  EXPECT_EQ(r.Summary(6000), std::string(5999, 'x') + "\r\n... (see the full report file)\r\n");
}

TEST(Save, WritesBomAndCrlf) {
  testutil::ScratchDir dir;
  Report r;
  r.Header = {"h"};
  Result<std::string> saved = r.Save(dir.path());
  ASSERT_TRUE(saved.ok()) << saved.err.message();
  EXPECT_TRUE(StartsWith(saved.value, dir.path()));
  EXPECT_TRUE(StartsWith(path::Base(saved.value), "Velmar-Report-"));
  EXPECT_EQ(testutil::ReadAll(saved.value), "\xEF\xBB\xBF" + r.Text());
}

// The report ends up in a fallback folder outside any scratch folder, so the test has to delete it
// itself.
TEST(Save, FallsBackWhenFolderCannotBeWritten) {
  Report r;
  Result<std::string> saved = r.Save("/nonexistent-folder-for-velmar/x");
  ASSERT_TRUE(saved.ok()) << saved.err.message();
  EXPECT_FALSE(StartsWith(saved.value, "/nonexistent-folder-for-velmar"));
  platform::RemoveFile(saved.value);
}

// Names taken for the seconds around the save, by earlier reports or by links to a
// file of someone else's, are passed over; the report goes to the next free name.
TEST(Save, TakenNamesAreNeverWrittenThrough) {
  testutil::ScratchDir dir;
  const std::string victim = dir.Write("victim.txt", "precious");
  const std::string home = dir.MakeDir("home");
  const std::string desktop = dir.MakeDir("home/Desktop");
  const std::string client = dir.MakeDir("client");
  // Both variables point at the scratch home so that the fallback case uses its Desktop, not the
  // user's.
  testutil::ScopedEnv userprofile("USERPROFILE", home);
  testutil::ScopedEnv homeEnv("HOME", home);
  struct Case {
    const char* name;
    std::string folder;  // handed to Save
    std::string lands;   // where the report goes
    bool links;
  } cases[] = {
      {"earlier reports in the client folder", client, client, false},
      {"links in the client folder", client, client, true},
      {"links in a fallback folder", dir.Full("missing/client"), desktop, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> planted;
    bool plantedAll = true;
    // Names carry the time to the second, so a span of them is taken; Save must run within that
    // span to meet one.
    for (int ahead = -1; ahead <= 3; ++ahead) {
      const std::string name = path::Join(c.lands, "Velmar-Report-" + testutil::ReportStamp(ahead) + ".txt");
      // Lstat looks at a link itself. A name already present stays out of the planted list, so the
      // cleanup leaves it alone.
      if (platform::Lstat(name).ok()) continue;
      planted.push_back(name);
      if (c.links)
        plantedAll = plantedAll && testutil::MakeSymlink(victim, name);
      else
        dir.Write(name.substr(dir.path().size() + 1), "earlier");
    }
    if (!plantedAll) continue;  // no links on this system
    Report r;
    r.Header = {c.name};
    Result<std::string> saved = r.Save(c.folder);
    ASSERT_TRUE(saved.ok()) << c.name << ": " << saved.err.message();
    EXPECT_EQ(path::Dir(saved.value), c.lands) << c.name;
    // "-2" shows that the plain name was met and passed over once.
    EXPECT_TRUE(EndsWith(saved.value, "-2.txt")) << c.name << ": " << saved.value;
    EXPECT_EQ(testutil::ReadAll(saved.value), "\xEF\xBB\xBF" + r.Text()) << c.name;
    for (const auto& p : planted) {
      if (!c.links) {
        EXPECT_EQ(testutil::ReadAll(p), "earlier") << p;
      }
    }
    EXPECT_EQ(testutil::ReadAll(victim), "precious") << c.name;
    // The first two cases share a folder: a leftover "-2" file could push the next report to "-3".
    for (const auto& p : planted) platform::RemoveFile(p);
    platform::RemoveFile(saved.value);
  }
}

}  // namespace
}  // namespace velmar
