/*
 * Checks the command line from raw arguments to the records each mode runs from. Tables of
 * arguments go through parseCommandLine, and the result is compared field by field, as an error
 * message, or, for the records, as one line of text made by the Show overloads. The help text is
 * checked for its entries and their order. Nothing here touches the disk, so the folder names need
 * not exist.
 */
#include "main_options.h"

#include <gtest/gtest.h>

#include "util/format.h"
#include "util/text.h"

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
  // The window column follows from what appeared, not from the values: "-text=false" and
  // "-exe=Velmar.exe" leave the defaults as they were and still rule it out. After "--" the word
  // "-text" is a folder name, so no option has appeared and the window stays possible. A lone "-"
  // is a positional argument too.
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
    // After an error the positional arguments are not filled in, so the checks below would mean
    // nothing.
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
    // The option is off by default, so a spelling that was refused would show up as false.
    EXPECT_TRUE(parseCommandLine({std::string("-offline=") + v}).cl.offline) << v;
  }
  for (const char* v : {"0", "f", "F", "false", "FALSE", "False"}) {
    ParsedCommandLine p = parseCommandLine({std::string("-offline=") + v});
    // Needed here because false is also the default: without this check a refused spelling would
    // pass unnoticed.
    EXPECT_FALSE(p.err);
    EXPECT_FALSE(p.cl.offline) << v;
  }
}

TEST(CommandLine, Errors) {
  // One row for each way to fail: an unknown name, a bad boolean, a missing value and too many
  // dashes. The name is printed with a single dash, however it was typed.
  const std::pair<Args, std::string> cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus"},
      {{"-deep=yes"}, "invalid boolean value \"yes\" for -deep: parse error"},
      {{"-exe"}, "flag needs an argument: -exe"},
      {{"---x"}, "bad flag syntax: ---x"},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(parseCommandLine(args).err.message(), want);
  // Help is reported through its own flag and works with one dash or two.
  EXPECT_TRUE(parseCommandLine({"-h"}).help);
  EXPECT_TRUE(parseCommandLine({"--help"}).help);
}

TEST(CommandLine, RepeatableAndManifestOptions) {
  ParsedCommandLine p =
      parseCommandLine({"-make-manifest", "-text", "-ignore", "a/**", "-ignore=b.txt", "-presence-only", "patcher.ini",
                        "-o", "out.json", "-label", "1.1", "-no-content-crc", "ref"});
  ASSERT_FALSE(p.err);
  EXPECT_TRUE(p.cl.makeManifestMode);
  // Repeated options add to the list in the order given instead of replacing each other.
  EXPECT_EQ(p.cl.ignore.values, (std::vector<std::string>{"a/**", "b.txt"}));
  EXPECT_EQ(p.cl.ignore.String(), "a/**,b.txt");
  EXPECT_EQ(p.cl.presenceOnly.values, (std::vector<std::string>{"patcher.ini"}));
  EXPECT_EQ(p.cl.out, "out.json");
  EXPECT_EQ(p.cl.label, "1.1");
  EXPECT_TRUE(p.cl.noContentCRC);
  EXPECT_EQ(p.cl.firstArg(), "ref");
  EXPECT_FALSE(wantsWindow(p.cl));
}

// Puts the whole record on one line, so that a value landing in the wrong field changes the text
// and a failure shows all of them together.
std::string Show(const cliOptions& o) {
  return Sprintf("%s|%s|%s|%d|%d", o.folder, o.exe, o.manifest, int{o.deep}, int{o.offline});
}

// Leaves out Root, which comes from the caller and not from the command line; the test checks it
// by itself.
std::string Show(const makeOptions& o) {
  return Sprintf("%s|%s|%s|%s|%s|%d", o.Out, o.MainExe, o.Label, Join(o.Ignore, ","), Join(o.PresenceOnly, ","),
                 int{o.ContentCRC});
}

// Every option reaches the record of each mode that reads it, and only its own field.
TEST(CommandLine, EachModeGetsItsOptions) {
  struct Case {
    Args args;
    std::string window;    // cliOptions: folder|exe|manifest|deep|offline
    bool noSystem;         // the text run's
    std::string manifest;  // makeOptions: Out|MainExe|Label|Ignore|PresenceOnly|ContentCRC
  };
  // In the second row "-no-pause" and "extra" reach no record: the first is in none of them, and
  // only the first positional argument becomes the folder. The last field of the manifest column
  // is 1 unless "-no-content-crc" is given, as the option is stored reversed.
  const Case cases[] = {
      {{}, "|Velmar.exe||0|0", false, "velmar-manifest.json.gz|Velmar.exe||||1"},
      {{"-exe=Game.exe", "-deep", "-no-system", "-no-pause", "C:/Game", "extra"},
       "C:/Game|Game.exe||1|0",
       true,
       "velmar-manifest.json.gz|Game.exe||||1"},
      {{"-text", "-offline", "-manifest", "https://example.com/m.json.gz"},
       "|Velmar.exe|https://example.com/m.json.gz|0|1",
       false,
       "velmar-manifest.json.gz|Velmar.exe||||1"},
      {{"-make-manifest", "-o=out.json", "-label", "1.1", "-ignore", "a/**", "-ignore=b", "-presence-only", "p.ini",
        "-no-content-crc", "ref"},
       "ref|Velmar.exe||0|0",
       false,
       "out.json|Velmar.exe|1.1|a/**,b|p.ini|0"},
  };
  for (const Case& c : cases) {
    // All three records are made from the same parse, whichever mode the arguments ask for, so a
    // row also shows what an option must not change.
    const ParsedCommandLine p = parseCommandLine(c.args);
    ASSERT_FALSE(p.err) << p.err.message();
    SCOPED_TRACE(Join(c.args, " "));
    EXPECT_EQ(Show(cliOptionsFrom(p.cl)), c.window);

    const runRequest rq = runRequestFrom(p.cl, "/client");
    // The root is the one passed in, even where the arguments name another folder, as "C:/Game" in
    // the second row.
    EXPECT_EQ(rq.Root, "/client");
    // The text run carries the same options as the window, so the same expected text serves for
    // both.
    EXPECT_EQ(Show(rq.Options), c.window);
    EXPECT_EQ(rq.NoSystem, c.noSystem);
    EXPECT_FALSE(rq.CopyUnsaved);  // the text mode copies only a saved report's summary

    const makeOptions mo = makeOptionsFrom(p.cl, "/reference");
    EXPECT_EQ(mo.Root, "/reference");
    EXPECT_EQ(Show(mo), c.manifest);
  }
}

TEST(CommandLine, UsageListsEveryOptionInOrder) {
  const std::string u = usageText();
  size_t last = 0;
  // "-o " has a trailing space because "-o" alone would also match "-offline".
  for (const char* name : {"-make-manifest", "-o ", "-label", "-no-content-crc", "-manifest ", "-exe", "-deep",
                           "-offline", "-no-system", "-no-pause", "-text", "-ignore", "-presence-only"}) {
    // Each search starts at the previous hit, so an entry out of order is not found. The two
    // leading spaces match the start of an entry and not the "-ignore" in its own help example,
    // which has one space before it.
    size_t at = u.find(std::string("  ") + name, last);
    ASSERT_NE(at, std::string::npos) << name;
    last = at;
  }
}

}  // namespace
}  // namespace velmar
