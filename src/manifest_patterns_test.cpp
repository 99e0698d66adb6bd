#include "manifest_patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "fuzz/patterns_target.h"
#include "util/format.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

// The anchored regular expression a pattern stands for, built the long way round so
// that the glob program can be checked against it. Empty for a pattern that adds
// nothing.
std::string Translate(std::string pattern) {
  for (char& c : pattern) {
    if (c == '\\') c = '/';
  }
  std::string p = utf8::ToLower(TrimSpace(pattern));
  if (p.empty()) return {};
  std::string re = "^";
  if (p.find('/') == std::string::npos)
    re += "(?:.*/)?";
  else if (p[0] == '/')
    p.erase(0, 1);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '*' && i + 1 < p.size() && p[i + 1] == '*') {
      re += ".*";
      ++i;
    } else if (p[i] == '*') {
      re += "[^/]*";
    } else if (p[i] == '?') {
      re += "[^/]";
    } else {
      if (std::string_view("^$\\.*+?()[]{}|").find(p[i]) != std::string_view::npos) re += '\\';
      re += p[i];
    }
  }
  return re + "$";
}

bool RegexMatch(const std::vector<std::string>& patterns, const std::string& path) {
  const std::string lowered = utf8::ToLower(path);
  for (const std::string& p : patterns) {
    const std::string re = Translate(p);
    if (!re.empty() && std::regex_search(lowered, std::regex(re))) return true;
  }
  return false;
}

struct Case {
  std::string pattern;
  std::string path;
  bool match;
};

// Every case of the pattern language; the ASCII ones are also held against the
// regular expression, so the table itself cannot drift from the language.
const std::vector<Case> kCases = {
    // any depth, whole element only
    {"*.log", "chat.log", true},
    {"*.log", "a/b/chat.log", true},
    {"*.log", "A/B/CHAT.LOG", true},
    {"*.log", "chat.log.bak", false},
    {"*.log", ".log", true},
    {"*.log", "logs/x", false},
    {"*crash*.txt", "logs/CrashReport.txt", true},
    {"*crash*.txt", "crash.txt", true},
    {"*crash*.txt", "crash/report.txt", false},
    {"errorlog.txt", "sub/ErrorLog.TXT", true},
    {"errorlog.txt", "myerrorlog.txt", false},
    {"errorlog.txt", "errorlog.txt/x", false},
    // rooted
    {"savedata/**", "savedata/x", true},
    {"savedata/**", "savedata/a/b", true},
    {"savedata/**", "savedata/", true},
    {"savedata/**", "savedata", false},
    {"savedata/**", "other/savedata/x", false},
    {"savedata/**", "SaveData/Sub/X.DAT", true},
    {"patcher/cache/**", "patcher/cache/a/b.bin", true},
    {"\\patcher\\cache\\**", "patcher/cache/a/b.bin", true},
    {"\\patcher\\cache\\**", "x/patcher/cache/a", false},
    {"/Data\\Sprite?.txt ", "data/sprite1.txt", true},
    {"/Data\\Sprite?.txt ", "data/sprite12.txt", false},
    {"/Data\\Sprite?.txt ", "x/data/sprite1.txt", false},
    {"//x", "/x", true},
    {"a/*", "a/b", true},
    {"a/*", "a/b/c", false},
    {"a/*/c", "a/b/c", true},
    {"a/*/c", "a/c", false},
    {"a/**/c", "a/c", false},
    {"a/**/c", "a/b/c", true},
    {"a/**/c", "a/b/d/c", true},
    {"a/**c", "a/c", true},
    {"a/**c", "a/x/yc", true},
    // "?" is one character other than "/"
    {"?", "a", true},
    {"?", "x/y/b", true},
    {"?", "ab", false},
    {"?", "x/", false},
    {"a?c", "abc", true},
    {"a?c", "a/c", false},
    {"a?c", "ac", false},
    // special characters are literal
    {"a+b.txt", "a+b.txt", true},
    {"a+b.txt", "aab.txt", false},
    {"a+b.txt", "a+bxtxt", false},
    {"(x)[1]{2}|^$.txt", "(x)[1]{2}|^$.txt", true},
    {"(x)[1]{2}|^$.txt", "x1.txt", false},
    // runs of stars: "***" is "**" then "*", "****" is "**" twice
    {"a***", "a/b/c", true},
    {"a***", "a", true},
    {"a***b", "a/x/b", true},
    {"x/***/y", "x/p/q/y", true},
    {"x/***/y", "x/y", false},
    {"x/****", "x/a/b", true},
    {"**", "anything/at/all", true},
    {"**/*.txt", "a/b.txt", true},
    {"**/*.txt", "b.txt", false},
    {"**/*.txt", "a/b.txt/c", false},
    // mixed stars that need the wider star to take more
    {"a**b*c", "ab/bc", true},
    {"a**b*c", "ab/b/c", false},
    {"x**/*z", "x1/2/3z", true},
    {"*a*", "b/xay", true},
    // the path's backslash is an ordinary character
    {"a/b", "a\\b", false},
    {"a\\b", "a\\b", false},
    {"a*b", "a\\b", true},
};

TEST(PathPatterns, CasesMatchAsTheLanguageSays) {
  for (const Case& c : kCases) {
    const matcher m = newMatcher({c.pattern});
    EXPECT_EQ(m.Match(c.path), c.match) << "pattern " << c.pattern << " path " << c.path;
    if (!HasNonAscii(c.pattern + c.path)) {
      EXPECT_EQ(RegexMatch({c.pattern}, c.path), c.match) << "reference for " << c.pattern << " / " << c.path;
    }
  }
}

TEST(PathPatterns, NonAsciiByCodePointInAnyLetterCase) {
  const std::vector<Case> cases = {
      {"ÄRGER*.TXT", "äRGER-x.txt", true}, {"ärger*.txt", "sub/ÄRGER.TXT", true},
      {"ДАННЫЕ/**", "данные/x.grf", true}, {"ДАННЫЕ/**", "Данные", false},
      {"σοφια.grf", "ΣΟΦΙΑ.GRF", true},    {"데이터/*.grf", "데이터/Data.GRF", true},
      {"caf?.txt", "café.txt", true},  // "?" takes the two bytes of é as one character
      {"caf?.txt", "cafée.txt", false},    {"??.txt", "한글.txt", true},
      {"?.txt", "한글.txt", false},        {"*é", "x/aé", true},
      {"k.txt", "\u212A.TXT", true},  // the Kelvin sign lower-cases to k
  };
  for (const Case& c : cases) {
    EXPECT_EQ(newMatcher({c.pattern}).Match(c.path), c.match) << "pattern " << c.pattern << " path " << c.path;
  }
}

TEST(PathPatterns, EmptyAndBlankPatternsAddNothing) {
  EXPECT_FALSE(newMatcher({}).Match(""));
  EXPECT_FALSE(newMatcher({}).Match("a"));
  const matcher blanks = newMatcher({"", "   ", "\t\r\n"});
  EXPECT_TRUE(blanks.res.empty());
  EXPECT_FALSE(blanks.Match(""));
  EXPECT_FALSE(blanks.Match(" "));
  EXPECT_EQ(newMatcher({" ", "*.log", ""}).res.size(), 1u);
}

TEST(PathPatterns, AnyPatternOfASetMatches) {
  const matcher m = newMatcher({"a/**", "*.log", "x?"});
  EXPECT_TRUE(m.Match("a/b"));
  EXPECT_TRUE(m.Match("q/r.log"));
  EXPECT_TRUE(m.Match("q/xy"));
  EXPECT_FALSE(m.Match("q/r.txt"));
  EXPECT_TRUE(m.MatchLowered("q/r.log"));
  EXPECT_FALSE(m.MatchLowered("q/R.LOG"));  // the caller promised lower case
}

// Random patterns and paths over a small alphabet, where mistakes in the star
// handling show quickly, held against the regular expressions.
TEST(PathPatterns, AgreeWithRegularExpressionsOnRandomInput) {
  std::mt19937 rng(20240611);
  auto pick = [&](std::string_view from, size_t maxLen) {
    std::string s(std::uniform_int_distribution<size_t>(0, maxLen)(rng), ' ');
    for (char& c : s) c = from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    return s;
  };
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) paths.push_back(pick("aB/.\\", 9));
  for (int round = 0; round < 200; ++round) {
    const std::string pattern = pick("ab/*?*. \\", 8);
    const std::string re = Translate(pattern);
    const matcher m = newMatcher({pattern});
    for (const std::string& path : paths) {
      const bool want = !re.empty() && std::regex_search(utf8::ToLower(path), std::regex(re));
      ASSERT_EQ(m.Match(path), want) << "pattern " << pattern << " path " << path << " regex " << re;
    }
  }
}

// Many random patterns in one matcher, held against the plain model of the language one
// pattern at a time: the merged automaton must match exactly when one of them does.
TEST(PathPatterns, ManyPatternsAtOnceAgreeWithTheModel) {
  std::mt19937 rng(77);
  const std::vector<std::string> pieces = {"a", "B", "/", ".", "*", "?", "**", "\\", "é", "한", "\xff", "ab", "x/"};
  auto pick = [&](size_t maxPieces, size_t from) {
    std::string s;
    for (size_t n = std::uniform_int_distribution<size_t>(0, maxPieces)(rng); n > 0; --n) {
      s += pieces[std::uniform_int_distribution<size_t>(from, pieces.size() - 1)(rng)];
    }
    return s;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> patterns;
    for (int i = 0; i < 60; ++i) patterns.push_back(pick(6, 0));
    std::vector<fuzz::refPattern> refs;
    for (const std::string& raw : patterns) {
      if (fuzz::refPattern p; fuzz::refCompile(raw, p)) refs.push_back(std::move(p));
    }
    const matcher m = newMatcher(patterns);
    ASSERT_EQ(m.res.size(), refs.size());
    for (int i = 0; i < 200; ++i) {
      std::string path = pick(8, 0);
      path.erase(std::remove(path.begin(), path.end(), '*'), path.end());
      const std::string lowered = utf8::ToLower(path);
      bool want = false;
      for (const fuzz::refPattern& r : refs) want = want || fuzz::refMatch(r, lowered);
      ASSERT_EQ(m.Match(path), want) << "path " << path << " patterns " << Join(patterns, " | ");
    }
  }
}

// Ten thousand patterns of every shape over thousands of paths: the work per path grows
// with its length, not with the number of patterns.
TEST(PathPatterns, WorkGrowsWithThePathsNotThePatterns) {
  std::vector<std::string> patterns;
  for (int i = 0; i < 2500; ++i) {
    patterns.push_back(Sprintf("data/texture/file%d.bmp", i));
    patterns.push_back(Sprintf("*.ext%d", i));
    patterns.push_back(Sprintf("dir%d/**", i));
    patterns.push_back(Sprintf("*a%d*b?c", i));
  }
  std::vector<std::string> paths;
  int64_t bytes = 0;
  for (int i = 0; i < 5000; ++i) {
    paths.push_back(Sprintf("data/texture/file%d.bmp", i));
    bytes += static_cast<int64_t>(paths.back().size());
  }
  const auto workFor = [&](size_t patternCount, int* matched) {
    const matcher m = newMatcher(std::vector<std::string>(patterns.begin(), patterns.begin() + patternCount));
    int64_t work = 0;
    *matched = 0;
    for (const std::string& p : paths) *matched += m.MatchLowered(p, &work) ? 1 : 0;
    return work;
  };
  int few = 0, all = 0;
  const int64_t fewWork = workFor(8, &few);
  const int64_t allWork = workFor(patterns.size(), &all);
  EXPECT_EQ(few, 2);  // file0 and file1
  EXPECT_EQ(all, 2500);
  EXPECT_LE(allWork, 3 * fewWork) << "work with 8 patterns " << fewWork << ", with 10000 " << allWork;
  EXPECT_LE(allWork, 8 * bytes);
}

// Each row of the built-in list, in its place: a file that its pattern alone ignores. A
// pattern dropped, changed or moved out of its row fails its case.
TEST(DefaultIgnore, EachRowIgnoresItsOwnKindOfFileInItsPlace) {
  const std::vector<std::string> rowSamples = {
      "SaveData/OptionInfo.lua",       // 1: savedata/**
      "screenshot/a.jpg",              // 2: screenshot/**
      "Chat/log.txt",                  // 3: chat/**
      "replay/x.rrf",                  // 4: replay/**
      "memo/a/b.txt",                  // 5: memo/**
      "Setup.LOG",                     // 6: *.log
      "System/crash.dmp",              // 7: *.dmp
      "Velmar_CrashLog.txt",           // 8: *crash*.txt
      "data/ErrorLog.txt",             // 9: errorlog.txt
      "patch.thor",                    // 10: *.thor
      "x.TMP",                         // 11: *.tmp
      "Velmar-Report-2024-01-01.txt",  // 12: velmar-report-*.txt
      "velmar-manifest.json.gz",       // 13: velmar-manifest.json*
      "Velmar-Checker.exe",            // 14: velmar-checker*.exe
      "Thumbs.db",                     // 15: thumbs.db
      "data/desktop.ini",              // 16: desktop.ini
      ".velmar-write-test",            // 17: .velmar-write-test
  };
  const std::vector<std::string>& list = defaultIgnore();
  ASSERT_EQ(list.size(), rowSamples.size());
  for (size_t row = 0; row < rowSamples.size(); ++row) {
    std::vector<size_t> matchedBy;
    for (size_t i = 0; i < list.size(); ++i) {
      if (newMatcher({list[i]}).Match(rowSamples[row])) matchedBy.push_back(i + 1);
    }
    EXPECT_EQ(matchedBy, std::vector<size_t>{row + 1}) << rowSamples[row];
  }
}

TEST(DefaultIgnore, IgnoresPlayerFilesAndKeepsGameFiles) {
  const matcher m = newMatcher(defaultIgnore());
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SaveData/OptionInfo.lua", true},
      {"screenshot/a.jpg", true},
      {"Chat/log.txt", true},
      {"replay/x.rrf", true},
      {"memo/a/b.txt", true},
      {"System/crash.dmp", true},
      {"Velmar_CrashLog.txt", true},
      {"ErrorLog.txt", true},
      {"patch.thor", true},
      {"x.TMP", true},
      {"Velmar-Report-2024-01-01.txt", true},
      {"velmar-manifest.json.gz", true},
      {"Velmar-Checker.exe", true},
      {"Thumbs.db", true},
      {"data/desktop.ini", true},
      {".velmar-write-test", true},
      {"data.grf", false},
      {"Velmar.exe", false},
      {"data/savedata/x", false},
      {"system/itemInfo.lub", false},
      {"savedata", false},
      {"chat.logs", false},
  };
  for (const auto& [path, ignored] : cases) {
    EXPECT_EQ(m.Match(path), ignored) << path;
    EXPECT_EQ(RegexMatch(defaultIgnore(), path), ignored) << "reference for " << path;
  }
}

}  // namespace
}  // namespace velmar
