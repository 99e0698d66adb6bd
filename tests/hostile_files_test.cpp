// What players' folders may hold under the names the checker opens: FIFOs, links to
// devices and to files outside the folder, a huge DATA.INI. Every case runs the whole
// program as a child with a hard deadline, so a run that would hang fails instead.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"
#include "util/format.h"
#include "util/path.h"
#include "util/text.h"

namespace velmar {
namespace {

using testutil::ScratchDir;

constexpr const char* kSecret = "VELMAR-SECRET-OUTSIDE-THE-FOLDER";

struct CheckedRun {
  std::string output, report;
};

// A text run of `exe` on `client`; the run must end well inside its deadline and save
// its report.
CheckedRun CheckFolder(const std::string& exe, const std::string& client) {
  platform::ProcessResult run =
      platform::RunProcess(exe, {"-text", "-no-pause", "-no-system", "-offline", client}, {}, std::chrono::seconds(30));
  EXPECT_NE(run.err.message(), "context deadline exceeded") << "the run hung:\n" << run.output;
  const std::string saved = testutil::SavedReportPath(run.output);
  if (saved.empty()) {
    ADD_FAILURE() << "no report saved:\n" << run.output;
    return {run.output, ""};
  }
  return {run.output, ReplaceAll(testutil::ReadAll(saved), "\r\n", "\n")};
}

// A FIFO at `p`, through the system's own tool; false where there is none.
bool MakeFifo(const std::string& p) { return !platform::RunProcess("mkfifo", {p}, {}, std::chrono::seconds(10)).err; }

// What can stand under a name instead of a plain file, and why it is refused.
struct Hostile {
  const char* what;
  std::function<bool(const std::string& at, const std::string& outside)> make;  // false: not here
  const char* why;
};

std::vector<Hostile> HostileKinds() {
  const auto linkTo = [](const char* target) {
    return [target](const std::string& at, const std::string&) {
      return !platform::kWindows && testutil::MakeSymlink(target, at);
    };
  };
  return {
      {"a FIFO", [](const std::string& at, const std::string&) { return MakeFifo(at); }, "not a regular file"},
      {"a link to /dev/tty", linkTo("/dev/tty"), "a link to outside the game folder"},
      {"a link to /dev/zero", linkTo("/dev/zero"), "a link to outside the game folder"},
      {"a link to /dev/null", linkTo("/dev/null"), "a link to outside the game folder"},
      {"a link to a file outside",
       [](const std::string& at, const std::string& outside) { return testutil::MakeSymlink(outside, at); },
       "a link to outside the game folder"},
  };
}

// A name the checker opens, and the line that tells it could not be read.
struct OpenedName {
  const char* rel;
  std::function<std::string(const std::string& client, const char* why)> line;
};

std::vector<OpenedName> OpenedNames() {
  const auto crashLog = [](const char* rel) {
    return [rel](const std::string& client, const char* why) {
      return Sprintf("%s: cannot read (%s)", path::Join(client, path::FromSlash(rel)), why);
    };
  };
  return {
      {"DATA.INI", [](const std::string&, const char* why) { return Sprintf("Cannot read DATA.INI: %s", why); }},
      {"data.grf",
       [](const std::string&, const char* why) {
         return Sprintf("DATA.INI loads data.grf, but that file cannot be read: %s", why);
       }},
      {"errorlog.txt", crashLog("errorlog.txt")},
      {"crash.log", crashLog("crash.log")},
      {"logs/gepard.txt", crashLog("logs/gepard.txt")},
      {"velmar-manifest.json",
       [](const std::string& client, const char* why) {
         return Sprintf("open %s: %s", path::Join(client, "velmar-manifest.json"), why);
       }},
  };
}

TEST(HostileFiles, EveryNameTheCheckerOpensRefusesWhatIsNotAPlainFileInside) {
  ScratchDir d;
  const std::string outside = d.Write("outside/secret.txt", std::string(kSecret) + "\nerror exception .grf\n");
  int tried = 0;
  for (const Hostile& h : HostileKinds()) {
    for (const OpenedName& n : OpenedNames()) {
      ScratchDir client;
      client.Write("Velmar.exe", "MZ");
      client.MakeDir("logs");
      if (std::string(n.rel) != "DATA.INI") client.Write("DATA.INI", "[Data]\n0=data.grf\n");
      if (!h.make(client.Full(n.rel), outside)) continue;
      ++tried;
      const CheckedRun run = CheckFolder(VELMAR_CHECKER_EXE, client.path());
      const std::string line = n.line(client.path(), h.why);
      EXPECT_TRUE(Contains(run.report + run.output, line))
          << h.what << " as " << n.rel << ": missing \"" << line << "\"\n"
          << run.report;
      EXPECT_FALSE(Contains(run.report + run.output, kSecret)) << h.what << " as " << n.rel;
    }
  }
  if (tried == 0) GTEST_SKIP() << "neither FIFOs nor links can be made here";
}

// The manifest beside the checker is looked for in the checker's own folder: a copy of
// the program in a scratch folder stands for it.
TEST(HostileFiles, ManifestBesideTheCheckerIsOpenedAlike) {
  ScratchDir d, elsewhere;
  const std::string outside = elsewhere.Write("secret.json", std::string("{\"x\":\"") + kSecret + "\"}");
  const std::string exe = d.Full(path::Base(VELMAR_CHECKER_EXE));
  std::filesystem::copy_file(VELMAR_CHECKER_EXE, exe);
  ScratchDir client;
  client.Write("Velmar.exe", "MZ");
  int tried = 0;
  for (const Hostile& h : HostileKinds()) {
    const std::string manifest = d.Full("velmar-manifest.json");
    std::filesystem::remove(manifest);
    if (!h.make(manifest, outside)) continue;
    ++tried;
    const CheckedRun run = CheckFolder(exe, client.path());
    const std::string line = Sprintf("open %s: %s", manifest, h.why);
    EXPECT_TRUE(Contains(run.output, line)) << h.what << ": missing \"" << line << "\"\n" << run.output;
    EXPECT_FALSE(Contains(run.report + run.output, kSecret)) << h.what;
  }
  if (tried == 0) GTEST_SKIP() << "neither FIFOs nor links can be made here";
}

// A link that stays inside the folder is read as the file it points at.
TEST(HostileFiles, LinkInsideTheFolderIsFollowed) {
  ScratchDir client;
  client.Write("Velmar.exe", "MZ");
  client.Write("real/DATA.INI", "[Data]\n0=data.grf\n");
  client.Write("data.grf", "GRF");
  client.Write("logs/old-errorlog.txt", "inside-log-line\n");
  if (!testutil::MakeSymlink(client.Full("real/DATA.INI"), client.Full("DATA.INI")) ||
      !testutil::MakeSymlink(client.Full("logs/old-errorlog.txt"), client.Full("errorlog.txt"))) {
    GTEST_SKIP() << "no symbolic links here";
  }
  const CheckedRun run = CheckFolder(VELMAR_CHECKER_EXE, client.path());
  EXPECT_TRUE(Contains(run.report, "DATA.INI load order: 0=data.grf")) << run.report;
  EXPECT_TRUE(Contains(run.report, "inside-log-line")) << run.report;
}

// 100 MB of DATA.INI is read to its bound: the run stays short and so do its report and
// its console output.
TEST(HostileFiles, HugeDataIniIsReadToItsBound) {
  ScratchDir client;
  client.Write("Velmar.exe", "MZ");
  {
    std::ofstream ini(std::filesystem::u8path(client.Full("DATA.INI")), std::ios::binary);
    ini << "[Data]\n";
    const std::string block = [] {
      std::string b;
      for (int i = 0; b.size() < (1 << 20); ++i) b += Sprintf("%d=missing-%d.grf\n", i, i);
      return b;
    }();
    for (int i = 0; i < 100; ++i) ini << block;
  }
  const CheckedRun run = CheckFolder(VELMAR_CHECKER_EXE, client.path());
  EXPECT_TRUE(Contains(run.report, "DATA.INI is larger than 1 MiB - only its first 1 MiB was read")) << run.output;
  EXPECT_TRUE(Contains(run.report,
                       "DATA.INI names more than 1000 archives in its [Data] section - the rest were "
                       "not checked"));
  EXPECT_LT(run.report.size(), 4u << 20);
  EXPECT_LT(run.output.size(), 4u << 20);
}

}  // namespace
}  // namespace velmar
