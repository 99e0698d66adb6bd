// Outside text that tries to control the terminal or forge report lines: file names,
// archive entry names, manifest texts, DATA.INI lines, crash-log lines and probe output,
// through a whole run and its three outputs (the saved report, the clipboard summary and
// the console); and the bounds on what one run may write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "check_crashlogs.h"
#include "euckr.h"
#include "fuzz/fuzz_common.h"
#include "grf_writer.h"
#include "platform/platform.h"
#include "report.h"
#include "test_util.h"
#include "util/json.h"
#include "util/text.h"

namespace velmar {
namespace {

using testutil::GrfWriter;
using testutil::ScopedEnv;
using testutil::ScratchDir;

struct hostileText {
  const char* what;
  std::string raw;
  std::string shown;
  bool utf8 = true;  // what JSON and the probes' UTF-8 output can carry
  // How a file of this name shows when it differs from `shown`: the folder scan reads a
  // name that is not UTF-8 as the game's code page, as Windows would show it.
  std::string fileName = {};

  const std::string& shownAsFileName() const { return fileName.empty() ? shown : fileName; }

  // DATA.INI, logs and probe output are read line by line: a line end in them ends a line.
  bool oneLine() const { return raw.find_first_of("\r\n") == std::string::npos; }
};

const std::vector<hostileText>& HostileTexts() {
  static const std::vector<hostileText> texts = {
      {"screen erase", "\x1b[2J", "\\x1b[2J"},
      {"hidden text", "\x1b[8mhidden", "\\x1b[8mhidden"},
      {"clipboard write (OSC 52)", "\x1b]52;c;SGk=\x07", "\\x1b]52;c;SGk=\\x07"},
      {"forged result", "\r\n==== RESULT ==== No problems found.\r\n",
       "\\x0d\\x0a==== RESULT ==== No problems found.\\x0d\\x0a"},
      {"right-to-left override", "exe\xE2\x80\xAEtxt", "exe\\u202etxt"},
      {"line separator", "a\xE2\x80\xA8z", "a\\u2028z"},
      {"C1 control character",
       "\xC2\x9B"
       "2J",
       "\\u009b2J"},
      {"DEL", "del\x7f", "del\\x7f"},
      {"C1 byte, not UTF-8",
       "\x9b"
       "2J",
       "\\x9b2J", false},
      {"CP949 bytes, not UTF-8", "\xB0\xA1", "\\xb0\\xa1", false, "\xEA\xB0\x80"},
      {"Korean", "\xEB\xAA\xAC\xEC\x8A\xA4\xED\x84\xB0", "\xEB\xAA\xAC\xEC\x8A\xA4\xED\x84\xB0"},
  };
  return texts;
}

// The stand-in's "print" argument for these bytes.
std::string StandinBytes(std::string_view raw) {
  std::string out;
  for (unsigned char c : raw) out += Sprintf("\\x%02X", static_cast<unsigned>(c));
  return out;
}

std::string Sha(char c) { return std::string(64, c); }

// A client folder in which every place the checker takes outside text from holds each
// hostile text after a marker naming the place and the case: "<place><case>".
struct hostileClient {
  ScratchDir dir;
  std::string commands;  // the stand-in's probe output

  hostileClient() {
    const auto& texts = HostileTexts();
    std::string ini = "[Data]\r\n", log, files, entries;
    GrfWriter grf;
    for (size_t i = 0; i < texts.size(); ++i) {
      const hostileText& t = texts[i];
      const std::string n = std::to_string(i);
      // Only a file system that takes any byte holds the names; the others are skipped
      // where they cannot be made, never read as passing.
      if (!platform::kWindows) dir.Write("extra" + n + t.raw + ".dat", "x");
      if (t.oneLine()) {
        ini += n + "=dataini" + n + t.raw + ".grf\r\n";
        log += "error log" + n + t.raw + "\r\n";
      }
      if (t.utf8) {
        files +=
            Sprintf(R"(,{"path":%s,"size":1,"sha256":"%s"})", json::Quote("missing" + n + t.raw + ".dat"), Sha('a'));
      }
      // Archives name their entries in the game's code page; the local archive holds each
      // entry one byte shorter than the manifest says.
      const std::string entry = "data\\entry" + n + t.raw + ".txt";
      if (std::optional<std::string> stored = euckr::Encode(entry)) {
        entries += Sprintf(R"(,[%s,5,-1])", json::Quote(entry));
        grf.AddFile(*stored, "four");
      }
      if (t.utf8 && t.oneLine()) commands += "print probe" + n + StandinBytes(t.raw) + "\\n\n";
    }
    dir.Write("Velmar.exe", "MZ");
    dir.Write("DATA.INI", ini);
    dir.Write("errorlog.txt", log);
    dir.Write("data.grf", grf.Build());
    std::string hostileAll;
    for (const hostileText& t : texts) {
      if (t.utf8) hostileAll += t.raw;
    }
    dir.Write("velmar-manifest.json",
              Sprintf(R"({"format":1,"name":%s,"client_version":%s,"created":%s,"main_exe":"Velmar.exe",)"
                      R"("files":[{"path":"data.grf","size":1,"sha256":"%s","grf":{"version":512,"entries":[)"
                      R"(["data\\plain.txt",1,-1]%s]}},{"path":"Velmar.exe","size":2,"sha256":"%s"}%s]})",
                      json::Quote("name" + hostileAll), json::Quote("version" + hostileAll),
                      json::Quote("created" + hostileAll), Sha('b'), entries, Sha('c'), files));
  }
};

// Every line of shown text whose start forges the result block.
size_t ResultRules(std::string_view text) {
  size_t n = 0;
  for (const std::string& line : Split(ReplaceAll(text, "\r\n", "\n"), '\n')) n += StartsWith(line, "==== RESULT");
  return n;
}

TEST(HostileText, NeverReachesTheReportSummaryOrConsoleRaw) {
  hostileClient client;
  // The summary reaches the clipboard through the stand-in powershell.exe on Windows and
  // through wl-copy elsewhere: a script here stands in for it (and for xdg-open, which
  // would open the report).
  ScratchDir tools;
  const std::string clipboard = tools.Full("clipboard.txt");
  for (const char* tool : {"wl-copy", "xdg-open"}) {
    std::filesystem::path script =
        tools.Write(tool, Sprintf("#!/bin/sh\n[ %s = wl-copy ] && cat > '%s'\nexit 0\n", tool, clipboard));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  const std::string sep = platform::kWindows ? ";" : ":";
  ScopedEnv path("PATH", tools.path() + sep + VELMAR_STANDIN_DIR + sep + platform::GetEnv("PATH"));
  ScopedEnv wayland("WAYLAND_DISPLAY", "velmar-test");
  ScopedEnv commands("STANDIN_COMMANDS", client.commands);
  ScopedEnv copied("STANDIN_CLIPBOARD", clipboard);
  ScopedEnv recordings("STANDIN_RECORDINGS", "");
  platform::ProcessResult run =
      platform::RunProcess(VELMAR_CHECKER_EXE, {"-text", "-no-pause", "-offline", client.dir.path()}, {},
                           std::chrono::seconds(120));
  ASSERT_FALSE(run.err) << run.err.message() << "\n" << run.output;
  const std::string& console = run.output;
  const std::string saved = testutil::SavedReportPath(console);
  ASSERT_NE(saved, "") << console;
  const std::string report = testutil::ReadAll(saved).substr(3);  // without the byte order mark
  const std::string summary = testutil::ReadAll(clipboard);

  EXPECT_EQ(fuzz::rawControlIn(report, true), "");
  EXPECT_EQ(fuzz::rawControlIn(summary, true), "");
  // The console ends its lines in LF alone; a raw CR LF would leave a CR behind.
  EXPECT_EQ(fuzz::rawControlIn(ReplaceAll(console, "\n", "\r\n"), true), "");
  EXPECT_EQ(ResultRules(report), 1u);
  EXPECT_EQ(ResultRules(console), 0u);
  EXPECT_FALSE(Contains(ReplaceAll(report, "\r\n", "\n"), "\nNo problems found."));
  EXPECT_FALSE(Contains(console, "\nNo problems found."));

  const auto& texts = HostileTexts();
  std::string shownAll;
  for (size_t i = 0; i < texts.size(); ++i) {
    const hostileText& t = texts[i];
    SCOPED_TRACE(t.what);
    const std::string n = std::to_string(i);
    std::vector<std::string> places;
    if (t.oneLine()) places = {"dataini" + n + t.shown + ".grf", "error log" + n + t.shown};
    if (!platform::kWindows) places.push_back("extra" + n + t.shownAsFileName() + ".dat");
    if (t.utf8) places.push_back("missing" + n + t.shown + ".dat");
    if (euckr::Encode(t.raw)) places.push_back("data\\entry" + n + t.shown + ".txt (yours 4 bytes, official 5)");
    if (t.utf8 && t.oneLine()) places.push_back("probe" + n + t.shown);
    for (const std::string& place : places) EXPECT_TRUE(Contains(report, place)) << place;
    if (t.oneLine()) {
      EXPECT_TRUE(Contains(console, "DATA.INI loads dataini" + n + t.shown + ".grf")) << console;
    }
    if (t.utf8) shownAll += t.shown;
  }
  // The manifest's texts in the header.
  const std::string reference = Sprintf(" (client version%s), created created%s\r\n", shownAll, shownAll);
  EXPECT_TRUE(Contains(report, reference)) << report.substr(0, 2000);
  EXPECT_TRUE(StartsWith(summary, "Velmar Client Checker")) << summary;
  EXPECT_TRUE(Contains(summary, reference)) << summary;
}

// A log that is not UTF-8 but reads as the game's code page is shown decoded; one that
// reads as neither is shown with its bytes escaped.
TEST(HostileText, CrashLogsInTheGameCodePageAreDecoded) {
  const std::string cp949Ga = "\xB0\xA1", utf8Ga = "\xEA\xB0\x80";  // 가
  const std::string head(0x10000 - 4, 'x');
  struct logCase {
    const char* what;
    std::string bytes, line;
    bool keyLine;  // the summary shows it among the key facts
  } cases[] = {
      {"CP949", "error " + cp949Ga + "\x1b[2J\r\n", "error " + utf8Ga + "\\x1b[2J", true},
      {"UTF-8", "error " + utf8Ga + "\r\n", "error " + utf8Ga, true},
      {"neither", "error \xB0\xA1\xFF\x80\r\n", "error \\xb0\\xa1\\xff\\x80", false},
      // Cut after 64 KiB in the middle of a two-byte character: the rest still decodes.
      {"CP949 cut", cp949Ga + "\n" + head + cp949Ga + "tail", utf8Ga, false},
  };
  for (const logCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("errorlog.txt", c.bytes);
    Report r;
    collectCrashLogs(r, dir.path());
    const auto& lines = r.Sections.at(0)->Lines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.line);
    EXPECT_EQ(Contains(r.Summary(kSummaryLimit), "error " + utf8Ga), c.keyLine);
  }
}

// Each bound at and just past it.
TEST(HostileText, OutputBounds) {
  // One outside text: kept whole at the bound, cut and marked one character past it.
  const std::string atBound(kShownTextLimit - 1, 'a'), korean = "\xED\x95\x9C";
  EXPECT_EQ(ShowText(atBound + korean), atBound + korean);
  EXPECT_EQ(ShowText(atBound + korean + "b"), atBound + korean + "...(cut, 1003 bytes)");
  EXPECT_EQ(ShowText(std::string(kShownTextLimit + 1, '\x1b')),
            ReplaceAll(std::string(kShownTextLimit, '\x1b'), "\x1b", "\\x1b") + "...(cut, 1001 bytes)");

  // Findings of one kind: the bound listed, one more counted; other kinds unaffected.
  for (size_t count : {kKindLimit, kKindLimit + 1, kKindLimit + 250}) {
    Report r;
    for (size_t i = 0; i < count; ++i) r.Problem("DATA.INI loads %s, but that file does not exist", std::to_string(i));
    r.Problem("another kind");
    const size_t listed = std::min(count, kKindLimit);
    ASSERT_EQ(r.Problems.size(), listed + (count > kKindLimit ? 2 : 1)) << count;
    EXPECT_EQ(r.Problems.back(), "another kind");
    if (count > kKindLimit) {
      EXPECT_EQ(r.Problems[listed], Sprintf("... and %d more of this kind", count - kKindLimit));
    }
    EXPECT_EQ(r.resultLines().front(), Sprintf("PROBLEMS (%d):", count + 1));
  }

  // The whole report: section lines up to the limit are kept, the next one is counted.
  const std::string line(1000, 'x');
  const size_t fits = kReportLimit / line.size() + 1;
  for (size_t extra : {size_t{0}, size_t{1}, size_t{5000}}) {
    Report r;
    Section& sec = r.Section("BIG");
    for (size_t i = 0; i < fits + extra; ++i) sec.Add("%s", line);
    EXPECT_EQ(sec.Lines.size(), fits);
    const std::string text = r.Text();
    EXPECT_LT(text.size(), kReportLimit + 64 * 1024);
    EXPECT_EQ(Contains(text, Sprintf("==== REPORT CUT: %d more line(s) left out", extra)), extra > 0) << extra;
  }
}

// A phase that runs out of memory: the report names it, the later phases still run and
// the report is still saved.
class failingReporter : public Reporter {
 public:
  explicit failingReporter(std::string failAt) : failAt_(std::move(failAt)) {}
  void Progress(std::string_view, int64_t, int64_t) override {}
  void ProgressDone() override {}
  void Step(std::string_view id, std::string_view) override {
    if (id == failAt_) throw std::bad_alloc();
  }

 private:
  std::string failAt_;
};

TEST(HostileText, ARunOutOfMemoryStillSavesItsReport) {
  const struct {
    const char* phase;
    std::vector<std::string> problems;
  } cases[] = {
      {"folder",
       {"The checker ran out of memory while checking the game folder; that part of the check could not be finished",
        "The game files were not verified, as the check of the game folder could not be finished"}},
      {"files",
       {"The checker ran out of memory while verifying the game files; that part of the check could not be "
        "finished"}},
      {"crash",
       {"The checker ran out of memory while reading crash logs; that part of the check could not be finished"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    ScratchDir dir;
    dir.Write("Velmar.exe", "MZ");
    dir.Write("errorlog.txt", "error here\n");
    failingReporter failing(c.phase);
    Reporter* previous = reporter;
    reporter = &failing;
    runRequest rq;
    rq.Root = dir.path();
    rq.Options.exe = kDefaultExe;
    rq.Options.offline = true;
    rq.NoSystem = true;
    Report r;
    const runOutcome out = checkAndSave(
        rq, r, [](const std::string&) {}, [] {});
    reporter = previous;
    ASSERT_TRUE(out.saved.ok()) << out.saved.err.message();
    for (const std::string& p : c.problems) {
      EXPECT_NE(std::find(r.Problems.begin(), r.Problems.end(), p), r.Problems.end()) << p;
    }
    const std::string saved = testutil::ReadAll(out.saved.value);
    EXPECT_TRUE(Contains(saved, c.problems.front()));
    // The crash logs are read after a failed earlier phase, never after their own.
    EXPECT_EQ(Contains(saved, "error here"), std::string_view(c.phase) != "crash");
  }
}

}  // namespace
}  // namespace velmar
