/*
 * Checks how the client folder is found, using real folders on disk and temporary files in place
 * of the console. looksLikeClient is tried on folders with different marker files; the fixture
 * then runs both searches from an empty working folder and compares the folder returned and, for
 * the asking one, the exact text printed. A test makes the working folder a right answer by
 * writing a marker into it. The working folder belongs to the whole process, so SetUp and TearDown
 * change it as a pair.
 */
#include "main_locate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"
#include "util/path.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testutil::ScratchDir;

constexpr const char* kExe = "Velmar.exe";
// The tests compare these texts character for character, so new wording in the search has to be
// repeated here.
const std::string kPrompt =
    "Could not find Velmar.exe next to the checker.\n"
    "Tip: put Velmar-Checker.exe inside your Velmar folder and run it again,\n"
    "or drag your Velmar folder into this window and press Enter: ";
const std::string kNotGame =
    "\nThat folder does not look like the game folder (no Velmar.exe, DATA.INI or .grf found).\n\n";
const std::string kGiveUp = "\nNo client folder given; checking the current folder.\n";

TEST(LooksLikeClient, RecognisesTheMarkers) {
  struct Case {
    std::vector<std::string> files;
    bool client;
  };
  // The exe and data.ini count in either case, but a .grf ending has to be lower case: "rdata.grf"
  // passes and "DATA.GRF" does not. A marker has to lie directly in the folder, so "sub/data.ini"
  // is no help.
  const std::vector<Case> cases = {
      {{"Velmar.exe"}, true},    {{"VELMAR.EXE"}, true},
      {{"DATA.INI"}, true},      {{"data.ini"}, true},
      {{"rdata.grf"}, true},     {{"DATA.GRF"}, false},
      {{"data.grf.bak"}, false}, {{"sub/data.ini"}, false},
      {{"readme.txt"}, false},   {{}, false},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    d.MakeDir("client");
    for (const std::string& f : c.files) d.Write("client/" + f);
    EXPECT_EQ(looksLikeClient(d.Full("client"), kExe), c.client) << ::testing::PrintToString(c.files);
  }
  ScratchDir d;
  // The exe marker follows the name passed in, also without regard to case.
  d.Write("other.EXE");
  EXPECT_TRUE(looksLikeClient(d.path(), "Other.exe"));
  EXPECT_FALSE(looksLikeClient(d.Full("missing"), kExe));
  EXPECT_FALSE(looksLikeClient("", kExe));
}

// Runs in an empty working folder, with the test program's own folder (no client
// folder either) as the checker's folder.
class FindClientDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept before the change, since TearDown needs it to go back.
    home_ = fs::current_path();
    fs::current_path(work_.path());
    // Read back from the system instead of taken from work_, because the system may spell the same
    // folder differently, for example with links resolved.
    cwd_ = platform::CurrentDir().value;
    exeDir_ = path::Dir(platform::ExecutablePath().value);
    // A client folder here would be an answer of its own, and the tests that expect the prompt or
    // the working folder would fail for no fault of the search.
    if (looksLikeClient(exeDir_, kExe)) GTEST_SKIP() << "the test program's folder looks like a client folder";
  }
  // Also runs after a skipped SetUp, and leaves work_ before the fixture's members are destroyed.
  void TearDown() override { fs::current_path(home_); }

  // A client folder with the given marker file; returns the folder.
  std::string Client(const std::string& name, const std::string& marker = kExe) {
    clients_.Write(name + "/" + marker, "x");
    return clients_.Full(name);
  }

  // findClientDir with `input` as its console; its answer and everything it printed.
  std::pair<std::string, std::string> Ask(const std::string& arg, const std::string& input) {
    // tmpfile opens in binary mode, so the "\r\n" of an input reaches the search unchanged.
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    // Writing and reading share one position; without the rewind the search would see the end of
    // input at once.
    std::rewind(in);
    std::string dir = findClientDir(arg, kExe, in, out);
    std::rewind(out);
    std::string printed;
    for (int c; (c = std::getc(out)) != EOF;) printed += static_cast<char>(c);
    std::fclose(in);
    std::fclose(out);
    return {dir, printed};
  }

  // Kept apart from work_, so that making a client folder does not touch the working folder.
  ScratchDir clients_;
  ScratchDir work_;
  std::string cwd_, exeDir_;

 private:
  fs::path home_;
};

TEST_F(FindClientDir, ArgumentIsUnquotedMadeAbsoluteAndReducedToItsFolder) {
  const std::string game = Client("game");
  work_.Write("rel/data.ini");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {game, game},
      {"\"" + game + "\"", game},
      {"\"\"" + game + "\"\"", game},
      {game + "/Velmar.exe", game},
      {"\"" + game + "/Velmar.exe\"", game},
      {"rel", path::Join(cwd_, "rel")},
      {"rel/../rel/", path::Join(cwd_, "rel")},
      // Windows reads these from the current drive; elsewhere they are the forms above.
      {testutil::WithoutDrive(game), game},
      {std::string(path::VolumeName(cwd_)) + "rel", path::Join(cwd_, "rel")},
  };
  for (const auto& [arg, want] : cases) {
    // The console is empty and nothing may be printed: had the search asked, the prompt would show
    // up here.
    EXPECT_EQ(Ask(arg, ""), std::make_pair(want, std::string())) << arg;
    EXPECT_EQ(findClientDirQuiet(arg, kExe), want) << arg;
  }
}

TEST_F(FindClientDir, WrongArgumentFallsBackToTheWorkingFolderWithoutAsking) {
  work_.Write("DATA.INI");
  const std::string wrong = clients_.MakeDir("not-a-client");
  // An answer is waiting on the console, yet the output ends after the message, which shows that
  // no question was put. The message names the folder without its quotes.
  EXPECT_EQ(Ask("\"" + wrong + "\"", "never read\n"),
            std::make_pair(cwd_, wrong + " does not look like the game folder.\n"));
  EXPECT_EQ(findClientDirQuiet(wrong, kExe), cwd_);
}

TEST_F(FindClientDir, AsksUntilAnAnswerLooksRight) {
  // The space in the name shows that a whole line is one answer, and data.ini that the exe is not
  // required.
  const std::string game = Client("my game", "data.ini");
  struct Case {
    std::string input;
    std::string printed;
    std::string dir;
  };
  // The line feed decides what a wrong answer prints. "\n" is a complete answer, so it brings the
  // refusal and a second prompt before the input ends; "nonsense" without one goes from the first
  // prompt straight to giving up.
  const std::vector<Case> cases = {
      // a dragged folder arrives quoted, with the console's line end
      {"  \"" + game + "\"  \r\n", kPrompt, game},
      {"'" + game + "'\n", kPrompt, game},
      // Enter alone asks again
      {"\n" + game + "\n", kPrompt + kNotGame + kPrompt, game},
      // a last answer without a line feed is still tried
      {"nonsense\n" + game, kPrompt + kNotGame + kPrompt, game},
      // end of input gives up on the working folder
      {"", kPrompt + kGiveUp, cwd_},
      {"\n", kPrompt + kNotGame + kPrompt + kGiveUp, cwd_},
      {"nonsense", kPrompt + kGiveUp, cwd_},
      // an answer naming a file is not reduced to its folder
      {game + "/data.ini\n", kPrompt + kNotGame + kPrompt + kGiveUp, cwd_},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask("", c.input), std::make_pair(c.dir, c.printed)) << c.input;
  }
}

TEST_F(FindClientDir, WrongArgumentIsNamedBeforeTheQuestion) {
  const std::string wrong = clients_.MakeDir("empty");
  EXPECT_EQ(Ask(wrong, ""), std::make_pair(cwd_, wrong + " does not look like the game folder.\n" + kPrompt + kGiveUp));
}

TEST_F(FindClientDir, QuietOneFallsBackToTheFirstCandidate) {
  const std::string wrong = clients_.MakeDir("empty");
  // With no marker anywhere the first candidate is returned: the argument if there is one,
  // otherwise the checker's folder.
  EXPECT_EQ(findClientDirQuiet("", kExe), exeDir_);
  EXPECT_EQ(findClientDirQuiet(wrong, kExe), wrong);
  // A marker in a later candidate beats an earlier folder that has none.
  work_.Write("x.grf");
  EXPECT_EQ(findClientDirQuiet("", kExe), cwd_);
}

}  // namespace
}  // namespace velmar
