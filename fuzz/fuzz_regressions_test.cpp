#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/crashlog_target.h"
#include "fuzz/dataini_target.h"
#include "fuzz/grf_target.h"
#include "fuzz/manifest_target.h"
#include "fuzz/options_target.h"
#include "fuzz/patterns_target.h"
#include "platform/platform.h"
#include "test_util.h"
#include "util/path.h"

namespace velmar {
namespace {

using testutil::ReadAll;
using testutil::ScratchDir;

// The saved inputs of one fuzz target. A folder that is absent or empty fails the test
// that asked for it, so a moved or lost corpus cannot pass as "nothing to replay".
std::vector<std::string> savedInputs(const char* target) {
  const std::string dir = path::Join(VELMAR_FUZZ_REGRESSIONS_DIR, target);
  Result<std::vector<platform::DirEntry>> entries = platform::ReadDir(dir);
  EXPECT_TRUE(entries.ok()) << dir << ": " << entries.err.message();
  std::vector<std::string> files;
  for (const platform::DirEntry& e : entries.value) {
    if (e.type == platform::FileType::kRegular) files.push_back(path::Join(dir, e.name));
  }
  EXPECT_FALSE(files.empty()) << dir << " holds no saved inputs";
  return files;
}

// Each input once crashed its fuzz target or stands for one of its hard cases; passing
// means it no longer crashes.
TEST(FuzzRegressions, ArchivesStillRead) {
  ScratchDir scratch;
  for (const std::string& input : savedInputs("grf")) {
    SCOPED_TRACE(input);
    const std::string copy = scratch.Write("input.grf", ReadAll(input));
    EXPECT_EQ(fuzz::readWholeArchive(copy), "");
  }
}

TEST(FuzzRegressions, ManifestsStillParse) {
  for (const std::string& input : savedInputs("manifest")) {
    SCOPED_TRACE(input);
    EXPECT_EQ(fuzz::readManifest(ReadAll(input)), "");
  }
}

// The newer targets also compare with their models; an empty answer means they agree.
TEST(FuzzRegressions, DataIniStillChecked) {
  ScratchDir scratch;
  fuzz::prepareClientFolder(scratch.path());
  for (const std::string& input : savedInputs("dataini")) {
    SCOPED_TRACE(input);
    EXPECT_EQ(fuzz::checkDataIniBytes(scratch.path(), ReadAll(input)), "");
  }
}

TEST(FuzzRegressions, PatternsStillMatch) {
  for (const std::string& input : savedInputs("patterns")) {
    SCOPED_TRACE(input);
    EXPECT_EQ(fuzz::matchPatterns(ReadAll(input)), "");
  }
}

TEST(FuzzRegressions, CrashLogKeyLinesStillPicked) {
  for (const std::string& input : savedInputs("crashlog")) {
    SCOPED_TRACE(input);
    EXPECT_EQ(fuzz::crashLogLines(ReadAll(input)), "");
    EXPECT_EQ(fuzz::crashLogShown(ReadAll(input)), "");
  }
}

TEST(FuzzRegressions, CommandLinesStillParse) {
  for (const std::string& input : savedInputs("options")) {
    SCOPED_TRACE(input);
    EXPECT_EQ(fuzz::parseArguments(ReadAll(input)), "");
  }
}

// The newer targets' bodies on typical inputs, so the comparison with the models runs on
// ordinary inputs too, not only on the saved hard ones.
TEST(FuzzTargets, AgreeWithTheirModelsOnTypicalInputs) {
  using namespace std::string_literals;
  ScratchDir scratch;
  fuzz::prepareClientFolder(scratch.path());
  const std::string longLine(65535, 'x');  // with its LF exactly 64 KiB
  for (const std::string& ini :
       std::vector<std::string>{"[Data]\r\n0=data.grf\r\n1=rdata.grf\r\n",
                                "\xEF\xBB\xBF[DATA]\n 0 = EMPTY.grf \n1=x\\y.grf\n2=", "; no data section\nx=1\n",
                                "[Data]\n" + longLine + "\n0=data.grf\n", "[Data]\n" + longLine + "x\n0=data.grf\n",
                                "[Data]\n0=..\\..\\etc\\passwd\n1=.\n2=/etc/passwd\n"}) {
    EXPECT_EQ(fuzz::checkDataIniBytes(scratch.path(), ini), "") << ini.substr(0, 40);
  }
  EXPECT_EQ(fuzz::matchPatterns("*.log\n\\Patcher\\cache\\**\n ?\n몬스터/*.SPR\n\nA/B/CHAT.LOG\npatcher/cache/x\n"
                                "x/y\n몬스터/a.spr\n\xff"),
            "");
  EXPECT_EQ(fuzz::crashLogLines("Exception: ACCESS VIOLATION\r\nEIP 0x1\r\n0x1\n  0X2  \nfine\n"), "");
  const std::string hostile = "error \x1b[2J\r==== RESULT ====\r\nNo problems found.\xc2\x9b\xe2\x80\xae\xb0\x7f\t\n";
  EXPECT_EQ(fuzz::crashLogShown(hostile), "");
  EXPECT_EQ(fuzz::crashLogShown(hostile + std::string(5000, '\x9b')), "");  // past the summary's cut
  EXPECT_EQ(fuzz::checkDataIniBytes(scratch.path(), "[Data]\n0=\x1b[2J.grf\n1=a\xe2\x80\xae\r.grf\n"), "");
  std::string many = "[Data]\n";
  for (int i = 0; i < 130; ++i) many += Sprintf("%d=gone%d.grf\n%d=empty.grf\n", 2 * i, i, 2 * i + 1);
  EXPECT_EQ(fuzz::checkDataIniBytes(scratch.path(), many), "");  // both kinds past their bound
  EXPECT_EQ(fuzz::parseArguments("-text\0--exe=Game.exe\0-ignore\0a/**\0-ignore=b\0dir\0x\0"s), "");
  EXPECT_EQ(fuzz::parseArguments("-deep=yes\0"s), "");
}

}  // namespace
}  // namespace velmar
