#include "main_options.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, ParsingRules) {
  struct Case {
    Args args;
    bool window;
    std::string folder;
    std::string exe;
    bool text, deep;
    size_t positional;
  };
  const Case cases[] = {
      {{}, true, "", "Velmar.exe", false, false, 0},
      {{"C:/Games/Velmar"}, true, "C:/Games/Velmar", "Velmar.exe", false, false, 1},
      {{"-text=false"}, false, "", "Velmar.exe", false, false, 0},
      {{"a", "b"}, false, "a", "Velmar.exe", false, false, 2},
      {{"--text", "-exe", "Game.exe", "dir"}, false, "dir", "Game.exe", true, false, 1},
      {{"-exe=Game.exe", "--deep=T", "dir"}, false, "dir", "Game.exe", false, true, 1},
      {{"-deep=0"}, false, "", "Velmar.exe", false, false, 0},
      {{"--", "-text"}, true, "-text", "Velmar.exe", false, false, 1},
      {{"dir", "-text"}, false, "dir", "Velmar.exe", false, false, 2},  // options end at the first argument
      {{"-", "x"}, false, "-", "Velmar.exe", false, false, 2},
      {{"-exe=Velmar.exe"}, false, "", "Velmar.exe", false, false, 0},
  };
  for (const Case& c : cases) {
    ParsedCommandLine p = parseCommandLine(c.args);
    ASSERT_FALSE(p.err) << p.err.message();
    EXPECT_EQ(wantsWindow(p.cl), c.window) << c.args.size();
    EXPECT_EQ(p.cl.firstArg(), c.folder);
    EXPECT_EQ(p.cl.exe, c.exe);
    EXPECT_EQ(p.cl.text, c.text);
    EXPECT_EQ(p.cl.deep, c.deep);
    EXPECT_EQ(p.cl.positional.size(), c.positional);
  }
}

TEST(CommandLine, BooleanSpellings) {
  for (const char* v : {"1", "t", "T", "true", "TRUE", "True"}) {
    EXPECT_TRUE(parseCommandLine({std::string("-offline=") + v}).cl.offline) << v;
  }
  for (const char* v : {"0", "f", "F", "false", "FALSE", "False"}) {
    ParsedCommandLine p = parseCommandLine({std::string("-offline=") + v});
    EXPECT_FALSE(p.err);
    EXPECT_FALSE(p.cl.offline) << v;
  }
}

TEST(CommandLine, Errors) {
  const std::pair<Args, std::string> cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus"},
      {{"-deep=yes"}, "invalid boolean value \"yes\" for -deep: parse error"},
      {{"-exe"}, "flag needs an argument: -exe"},
      {{"---x"}, "bad flag syntax: ---x"},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(parseCommandLine(args).err.message(), want);
  EXPECT_TRUE(parseCommandLine({"-h"}).help);
  EXPECT_TRUE(parseCommandLine({"--help"}).help);
}

TEST(CommandLine, RepeatableAndManifestOptions) {
  ParsedCommandLine p =
      parseCommandLine({"-make-manifest", "-text", "-ignore", "a/**", "-ignore=b.txt", "-presence-only", "patcher.ini",
                        "-o", "out.json", "-label", "1.1", "-no-content-crc", "ref"});
  ASSERT_FALSE(p.err);
  EXPECT_TRUE(p.cl.makeManifest);
  EXPECT_EQ(p.cl.ignore.values, (std::vector<std::string>{"a/**", "b.txt"}));
  EXPECT_EQ(p.cl.ignore.String(), "a/**,b.txt");
  EXPECT_EQ(p.cl.presenceOnly.values, (std::vector<std::string>{"patcher.ini"}));
  EXPECT_EQ(p.cl.out, "out.json");
  EXPECT_EQ(p.cl.label, "1.1");
  EXPECT_TRUE(p.cl.noContentCRC);
  EXPECT_EQ(p.cl.firstArg(), "ref");
  EXPECT_FALSE(wantsWindow(p.cl));
}

TEST(CommandLine, UsageListsEveryOptionInOrder) {
  const std::string u = usageText();
  size_t last = 0;
  for (const char* name : {"-make-manifest", "-o ", "-label", "-no-content-crc", "-manifest ", "-exe", "-deep",
                           "-offline", "-no-system", "-no-pause", "-text", "-ignore", "-presence-only"}) {
    size_t at = u.find(std::string("  ") + name, last);
    ASSERT_NE(at, std::string::npos) << name;
    last = at;
  }
}

}  // namespace
}  // namespace velmar
