#include "check_dataini.h"

#include <gtest/gtest.h>

#include "util/utf8.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"
#include "util/text.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using Lines = std::vector<std::string>;

struct Outcome {
  Lines problems, warnings, lines;
};

Outcome checkIni(const ScratchDir& d) {
  Report r;
  Section& sec = r.Section("CLIENT FILES");
  checkDataIni(r, sec, d.path());
  return {r.Problems, r.Warnings, sec.Lines};
}

std::string notThere(const char* ini, const char* value) {
  return Sprintf("%s loads %s, but that file does not exist", ini, value);
}

TEST(CheckDataIni, ReadsTheDataSectionAndChecksEveryArchive) {
  const std::string longComment = "; " + std::string(65533, 'c');  // with its LF exactly 64 KiB
  struct Case {
    const char* name;
    const char* iniName;
    std::string ini;
    Lines files;  // created with some content
    Lines problems;
    std::string loadOrder;  // empty: no load-order line
  } cases[] = {
      {"byte order mark before the header",
       "DATA.INI",
       "\xEF\xBB\xBF[Data]\n0=data.grf\n1=rdata.grf\n",
       {"data.grf", "rdata.grf"},
       {},
       "0=data.grf, 1=rdata.grf"},
      {"both separators, blanks around =",
       "data.ini",
       "[Data]\n0 = patch\\new.grf\n1=patch/new.grf \n",
       {"patch/new.grf"},
       {},
       "0=patch\\new.grf, 1=patch/new.grf"},
      {"both separators, file missing",
       "data.ini",
       "[Data]\n0 = patch\\new.grf\n1=patch/new.grf\n",
       {},
       {notThere("data.ini", "patch\\new.grf"), notThere("data.ini", "patch/new.grf")},
       "0=patch\\new.grf, 1=patch/new.grf"},
      {"empty value skipped, ';' skipped, '#' is part of the key",
       "data.ini",
       "[Data]\n0=\n;1=gone.grf\n#2=data.grf\n",
       {"data.grf"},
       {},
       "#2=data.grf"},
      {"only lines under a [data] header count",
       "Data.ini",
       "0=before.grf\n[Data]\n1=data.grf\n[Other]\n2=other.grf\n[DATA]\n3=data.grf\n[data] more\n4=gone.grf\n",
       {"data.grf"},
       {},
       "1=data.grf, 3=data.grf"},
      {"no entries",
       "DATA.INI",
       "[Data]\n; nothing\n[Other]\n0=x.grf\n",
       {},
       {"DATA.INI has no GRF entries in its [Data] section"},
       ""},
      {"letter case differs from the disk",
       "data.ini",
       "[Data]\n0=DATA.GRF\n1=PATCH\\New.Grf\n",
       {"data.grf", "patch/new.grf"},
       {},
       "0=DATA.GRF, 1=PATCH\\New.Grf"},
      {"CRLF line ends and a byte order mark on a later line",
       "data.ini",
       "[Data]\r\n\xEF\xBB\xBF"
       "0=data.grf\r\n1=data.grf",
       {"data.grf"},
       {},
       "0=data.grf, 1=data.grf"},
      {"values are always relative to the client folder",
       "data.ini",
       "[Data]\n0=/data.grf\n1=\\data.grf\n2=sub\\..\\data.grf\n3=..\\velmar-no-such.grf\n",
       {"data.grf"},
       {notThere("data.ini", "..\\velmar-no-such.grf")},
       "0=/data.grf, 1=\\data.grf, 2=sub\\..\\data.grf, 3=..\\velmar-no-such.grf"},
      {"a 64 KiB line is still read",
       "data.ini",
       "[Data]\n" + longComment + "\n0=data.grf\n",
       {"data.grf"},
       {},
       "0=data.grf"},
      {"a longer line ends the reading",
       "data.ini",
       "[Data]\n0=data.grf\n" + longComment + "c\n1=gone.grf\n",
       {"data.grf"},
       {},
       "0=data.grf"},
      {"a longer line first leaves no entries",
       "data.ini",
       "[Data]\n" + longComment + "c\n0=data.grf\n",
       {"data.grf"},
       {"data.ini has no GRF entries in its [Data] section"},
       ""},
  };
  for (const auto& c : cases) {
    ScratchDir d;
    d.Write(c.iniName, c.ini);
    for (const auto& f : c.files) d.Write(f, "GRF");
    const Outcome got = checkIni(d);
    EXPECT_EQ(got.problems, c.problems) << c.name;
    EXPECT_TRUE(got.warnings.empty()) << c.name;
    const Lines lines = c.loadOrder.empty() ? Lines{} : Lines{"", Sprintf("%s load order: %s", c.iniName, c.loadOrder)};
    EXPECT_EQ(got.lines, lines) << c.name;
  }
}

TEST(CheckDataIni, EmptyArchivesAreProblemsAlsoWhenSpelledInOtherCase) {
  ScratchDir d;
  d.Write("DATA.INI", "[Data]\n0=empty.grf\n1=EMPTY.GRF\n2=Patch/Empty.grf\n3=gone.grf\n");
  d.Write("empty.grf");
  d.Write("patch/empty.grf");
  const Outcome got = checkIni(d);
  EXPECT_EQ(got.problems, (Lines{"DATA.INI loads empty.grf, but that file is empty",
                                 "DATA.INI loads EMPTY.GRF, but that file is empty",
                                 "DATA.INI loads Patch/Empty.grf, but that file is empty",
                                 "DATA.INI loads gone.grf, but that file does not exist"}));
}

TEST(CheckDataIni, MissingFileIsAWarningOnly) {
  ScratchDir d;
  d.Write("data.ini.bak", "[Data]\n0=data.grf\n");
  const Outcome got = checkIni(d);
  EXPECT_TRUE(got.problems.empty());
  EXPECT_EQ(got.warnings, Lines{"DATA.INI was not found - the client may not load the server's GRF files"});
  EXPECT_TRUE(got.lines.empty());
}

TEST(CheckDataIni, UnopenableFileIsAProblem) {
  if (platform::kWindows) GTEST_SKIP() << "symbolic links need extra rights on Windows";
  ScratchDir d;
  fs::create_symlink(d.Full("nowhere"), d.Full("Data.Ini"));
  const Outcome got = checkIni(d);
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_TRUE(StartsWith(got.problems[0], "Cannot read Data.Ini: ")) << got.problems[0];
  EXPECT_GT(got.problems[0].size(), std::string("Cannot read Data.Ini: ").size());
  EXPECT_TRUE(got.lines.empty());
}

TEST(ResolveCI, FindsEachElementWithoutRegardToCase) {
  ScratchDir d;
  d.Write("Patch/Sub/New.grf", "x");
  EXPECT_EQ(resolveCI(d.Full("Patch/Sub/New.grf")), d.Full("Patch/Sub/New.grf"));
  const std::string found = resolveCI(d.Full("patch/SUB/new.GRF"));
  if (platform::kWindows) {
    // Windows' own lookup ignores case already, so the typed spelling comes back there.
    EXPECT_TRUE(utf8::EqualFold(found, d.Full("Patch/Sub/New.grf"))) << found;
  } else {
    EXPECT_EQ(found, d.Full("Patch/Sub/New.grf"));
  }
  EXPECT_EQ(resolveCI(d.Full("patch/other/new.grf")), "");
  EXPECT_EQ(resolveCI(d.Full("nothing/at/all")), "");
}

TEST(CheckProxyDLLs, WrappersNextToTheGameWithoutAManifest) {
  ScratchDir d;
  d.Write("D3D9.dll", "x");
  d.Write("Plugin.ASI", "x");
  d.Write("d3d12.dll", "x");
  d.Write("readme.txt", "x");
  d.MakeDir("dinput8.dll");
  d.Write("sub/ddraw.dll", "x");
  auto warning = [](const char* name) {
    return Sprintf(
        "%s found next to the game. This is usually a graphics/input wrapper (dgVoodoo, ReShade, etc.) "
        "that hooks the game; if it is not part of the official client, remove it",
        name);
  };
  struct Case {
    const char* name;
    std::set<std::string> inManifest;
    bool haveManifest;
    Lines warnings;
  } cases[] = {
      {"no manifest", {}, false, {warning("D3D9.dll"), warning("Plugin.ASI")}},
      {"listed names are passed over", {"d3d9.dll"}, false, {warning("Plugin.ASI")}},
      {"with a manifest nothing is said", {}, true, {}},
  };
  for (const auto& c : cases) {
    Report r;
    checkProxyDLLs(r, d.path(), c.inManifest, c.haveManifest);
    EXPECT_EQ(r.Warnings, c.warnings) << c.name;
    EXPECT_TRUE(r.Problems.empty()) << c.name;
  }
}

TEST(CheckProxyDLLs, UnreadableFolderSaysNothing) {
  ScratchDir d;
  Report r;
  checkProxyDLLs(r, d.Full("missing"), {}, false);
  EXPECT_TRUE(r.Warnings.empty());
  EXPECT_TRUE(r.Problems.empty());
}

TEST(ProxyDLLs, HoldsTheFourteenSystemLibraryNames) {
  EXPECT_EQ(proxyDLLs(), (std::set<std::string>{"ddraw.dll", "d3d8.dll", "d3d9.dll", "d3d10.dll", "d3d11.dll",
                                                "dxgi.dll", "dinput.dll", "dinput8.dll", "opengl32.dll", "d3dimm.dll",
                                                "dsound.dll", "winmm.dll", "version.dll", "wininet.dll"}));
}

}  // namespace
}  // namespace velmar
