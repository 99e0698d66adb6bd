/*
 * Pins what checkDataIni and checkProxyDLLs say about a client folder. A test fills a scratch
 * folder, runs one check on it and compares the report's problems, warnings and section lines, for
 * the most part word for word, so a changed message or order has to be changed here too. The
 * checkDataIni tests go through checkIni, which makes the report and hands back copies of its
 * lists; the wrapper tests call their check directly.
 */
#include "check_dataini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"
#include "util/text.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testutil::ScratchDir;
using Lines = std::vector<std::string>;

struct Outcome {
  Lines problems, warnings, lines;
};

// The section is held by reference so that the lines checkDataIni adds can be read back from it.
// The return copies all three lists, as the report ends with this function.
Outcome checkIni(const ScratchDir& d) {
  Report r;
  Section& sec = r.Section("CLIENT FILES");
  checkDataIni(r, sec, d.path());
  return {r.Problems, r.Warnings, sec.Lines};
}

std::string notThere(const char* ini, const char* value) {
  return Sprintf("%s loads %s, but that file does not exist", ini, value);
}

// Each row is one rule of the reading. In the row on headers, 0=before.grf stands before any
// header, 2=other.grf under another one and 4=gone.grf under "[data] more", which is not taken as
// a [data] header. None of them is looked up or listed, while [Data] and [DATA] both count, which
// leaves 1 and 3.
TEST(CheckDataIni, ReadsTheDataSectionAndChecksEveryArchive) {
  const std::string longComment = "; " + std::string(65533, 'c');  // with its LF exactly 64 KiB
  struct Case {
    const char* name;
    const char* iniName;
    std::string ini;
    Lines files;  // created with some content
    // In the order of the entries. In the row on paths, /etc/passwd is looked up as etc/passwd
    // inside the client folder, so it is missing even on a system that has such a file, and
    // sub\..\data.grf is found although no folder sub exists.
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
      {"values are always relative to the client folder, and never leave it",
       "data.ini",
       "[Data]\n0=/data.grf\n1=\\data.grf\n2=sub\\..\\data.grf\n3=..\\velmar-no-such.grf\n4=/etc/passwd\n"
       "5=sub/../../../etc/passwd\n",
       {"data.grf"},
       {"data.ini loads ..\\velmar-no-such.grf, which is outside the game folder - it was not checked",
        notThere("data.ini", "/etc/passwd"),
        "data.ini loads sub/../../../etc/passwd, which is outside the game folder - it was not checked"},
       "0=/data.grf, 1=\\data.grf, 2=sub\\..\\data.grf, 3=..\\velmar-no-such.grf, 4=/etc/passwd, "
       "5=sub/../../../etc/passwd"},
      {"a 64 KiB line is still read",
       "data.ini",
       "[Data]\n" + longComment + "\n0=data.grf\n",
       {"data.grf"},
       {},
       "0=data.grf"},
  };
  // A new folder for each row keeps files from carrying over: the row with the missing file needs
  // patch/new.grf gone, which the row before it has created.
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

// What no real DATA.INI holds: the reading skips a line that is too long, stops at its
// size bound, and checks a bounded number of archives; each is told.
TEST(CheckDataIni, LongLinesAndHugeFilesAreReadToTheirBounds) {
  // 2 + 65534 characters and the LF make 65537 bytes. The comment of 65536 in the test above is
  // still read, so the two together fix the bound to the byte.
  const std::string longLine = "; " + std::string(65534, 'c');  // with its LF one byte over 64 KiB
  // Pads with comment lines of 1003 bytes, far below the line bound, so that none is skipped for
  // its length. For atSize the head has 18 bytes and the tail 11, which leaves 1048547 to fill:
  // 1045 whole lines and one cut to 412 bytes.
  const auto filled = [](std::string head, size_t size, const std::string& tail) {
    // head, then comment lines up to `size` bytes in all, the last of them ending in tail
    for (std::string line = "; " + std::string(1000, 'f') + "\n"; head.size() + tail.size() < size;) {
      head += line.substr(0, std::min(line.size(), size - tail.size() - head.size()));
      // A cut line has lost its LF. Its last character becomes one, so that the tail starts on a
      // line of its own and is not read as part of the comment.
      if (head.back() != '\n') head.back() = '\n';
    }
    return head + tail;
  };
  // The second entry takes up the very last bytes, so its place in the load order proves that the
  // file was read to the end. In the row after it, 2=gone.grf lies past the bound and must bring
  // no problem about a missing file.
  const std::string atSize = filled("[Data]\n0=data.grf\n", 1 << 20, "1=data.grf\n");
  // Gives the file and the load order expected of it. The entries all name data.grf, so repeats
  // count towards the bound as well. Keys start at 0: with n = 1001 the order ends at
  // 999=data.grf, and 1000=data.grf is left out.
  const auto entries = [](int n) {
    std::string ini = "[Data]\n", order;
    for (int i = 0; i < n; ++i) ini += Sprintf("%d=data.grf\n", i);
    for (int i = 0; i < std::min(n, 1000); ++i) order += Sprintf("%s%d=data.grf", i ? ", " : "", i);
    return std::make_pair(ini, order);
  };
  const std::string tooMany =
      "data.ini names more than 1000 archives in its [Data] section - the rest were not checked";
  const std::string cut = "data.ini is larger than 1 MiB - only its first 1 MiB was read";
  struct Case {
    const char* name;
    std::string ini;
    Lines problems, warnings;
    std::string loadOrder;
  } cases[] = {
      {"a line one byte over the bound is skipped, the reading goes on",
       "[Data]\n0=data.grf\n" + longLine + "\n1=gone.grf\n",
       {notThere("data.ini", "gone.grf")},
       {"data.ini: line 3 is longer than 64 KiB and was skipped"},
       "0=data.grf, 1=gone.grf"},
      {"a 70 KB entry line first",
       "[Data]\n0=" + std::string(70000, 'x') + "\n1=data.grf\n",
       {},
       {"data.ini: line 2 is longer than 64 KiB and was skipped"},
       "1=data.grf"},
      {"a 70 KB last line without line end",
       "[Data]\n0=data.grf\n" + std::string(70000, 'x'),
       {},
       {"data.ini: line 3 is longer than 64 KiB and was skipped"},
       "0=data.grf"},
      {"exactly 1 MiB is read whole", atSize, {}, {}, "0=data.grf, 1=data.grf"},
      {"a byte more is cut at 1 MiB", atSize + "2=gone.grf\n", {}, {cut}, "0=data.grf, 1=data.grf"},
      {"1000 archives are checked", entries(1000).first, {}, {}, entries(1000).second},
      {"the 1001st is not", entries(1001).first, {}, {tooMany}, entries(1001).second},
  };
  for (const auto& c : cases) {
    ScratchDir d;
    d.Write("data.ini", c.ini);
    d.Write("data.grf", "GRF");
    const Outcome got = checkIni(d);
    EXPECT_EQ(got.problems, c.problems) << c.name;
    EXPECT_EQ(got.warnings, c.warnings) << c.name;
    EXPECT_EQ(got.lines, (Lines{"", "data.ini load order: " + ShowText(c.loadOrder)})) << c.name;
  }
}

// An archive DATA.INI names is opened as any file of the folder: what is not a plain file
// inside it is named as such, and nothing outside is looked at.
TEST(CheckDataIni, ArchivesThatAreNoPlainFileInsideAreRefused) {
  ScratchDir d, elsewhere;
  d.Write("DATA.INI", "[Data]\n0=folder.grf\n1=linked.grf\n2=inside.grf\n");
  d.MakeDir("folder.grf");
  d.Write("real.grf", "GRF");
  const bool links = testutil::MakeSymlink(elsewhere.Write("outside.grf", "GRF"), d.Full("linked.grf")) &&
                     testutil::MakeSymlink(d.Full("real.grf"), d.Full("inside.grf"));
  Lines problems = {"DATA.INI loads folder.grf, but that file cannot be read: not a regular file"};
  if (links) {
    // With links, inside.grf must bring no problem: its target real.grf lies in the same folder.
    problems.push_back("DATA.INI loads linked.grf, but that file cannot be read: a link to outside the game folder");
  } else {
    problems.insert(problems.end(), {notThere("DATA.INI", "linked.grf"), notThere("DATA.INI", "inside.grf")});
  }
  // Compared before the skip below, so the folder entry is tested also on systems without links.
  EXPECT_EQ(checkIni(d).problems, problems);
  if (!links) GTEST_SKIP() << "no symbolic links here; a folder was tried";
}

// The files are lower-case on disk, and the messages keep the spelling of DATA.INI. The first two
// entries mean the same file and are still reported one by one; gone.grf shows that empty and
// missing are told apart.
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
  // The link's target does not exist: the name is in the folder but cannot be opened. That has to
  // be a problem with a reason, not the warning for a missing file.
  fs::create_symlink(d.Full("nowhere"), d.Full("Data.Ini"));
  const Outcome got = checkIni(d);
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_TRUE(StartsWith(got.problems[0], "Cannot read Data.Ini: ")) << got.problems[0];
  EXPECT_GT(got.problems[0].size(), std::string("Cannot read Data.Ini: ").size());
  EXPECT_TRUE(got.lines.empty());
}

// D3D9.dll and Plugin.ASI are found whatever their letter case. d3d12.dll is not in proxyDLLs(),
// dinput8.dll is a folder here and ddraw.dll lies one level down, so none of these is reported.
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

// Compared as whole sets: a name added to proxyDLLs() or taken from it has to be changed here too.
TEST(ProxyDLLs, HoldsTheFourteenSystemLibraryNames) {
  EXPECT_EQ(proxyDLLs(), (std::set<std::string>{"ddraw.dll", "d3d8.dll", "d3d9.dll", "d3d10.dll", "d3d11.dll",
                                                "dxgi.dll", "dinput.dll", "dinput8.dll", "opengl32.dll", "d3dimm.dll",
                                                "dsound.dll", "winmm.dll", "version.dll", "wininet.dll"}));
}

}  // namespace
}  // namespace velmar
