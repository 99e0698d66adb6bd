// The program entry: command line, choice of mode, and the text and manifest modes.
#include "main.h"

#include <cstdio>
#include <exception>
#include <string>

#include "check.h"
#include "check_dataini.h"
#include "diag_windows.h"
#include "gui_windows.h"
#include "interpret.h"
#include "main_locate.h"
#include "main_options.h"
#include "manifest_sources.h"
#include "platform/platform.h"
#include "scan.h"
#include "scan_build.h"
#include "util/path.h"
#include "util/utf8.h"
#include "version.h"

namespace velmar {
namespace {

// Writing by length keeps percent signs and zero bytes as they are. The flush brings a prompt
// without a line feed onto the screen before Pause starts waiting.
void Print(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

// A line of the console modes' messages; what it carries may be outside text (names,
// manifest sources, system messages), so it is shown escaped.
void PrintLine(const std::string& line) { Print(utf8::Escape(line) + "\n"); }

// The process-wide read-only tables, built once before anything else and in this order.
void BuildTables() {
  // The calls are made for their effect: the interpret tables are static locals built on first
  // use, so later calls only return them.
  proxyDLLs();
  gpuDriverRe();
  compatEmulation();
  hookProcs();
  backgroundProcs();
}

void Pause(const CommandLine& cl) {
  if (cl.noPause) return;
  Print("\nPress Enter to close...");
  // Reads to the end of the line, not just one character, and stops at end of input so that a
  // closed stdin does not loop forever. The int type keeps EOF apart from real bytes.
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
  }
}

int ManifestMode(const CommandLine& cl) {
  std::string root = cl.firstArg();
  // Without an argument the folder is ".", made absolute so that the messages show a full path.
  root = platform::AbsPath(root.empty() ? "." : root);
  PrintLine("Building manifest from " + root);
  if (Error err = makeManifest(makeOptionsFrom(cl, root), PrintLine)) {
    PrintLine("ERROR: " + err.message());
    Pause(cl);
    return 1;
  }
  Print("\n");
  PrintLine("Manifest written: " + platform::AbsPath(cl.out));
  Print(std::string("Upload it to ") + defaultManifestURL + " (or place it next to Velmar-Checker.exe).\n");
  Pause(cl);
  return 0;
}

void HandOver(const Report& report, const runOutcome& run) {
  Print("\n");
  for (const auto& line : report.resultLines()) PrintLine(line);
  Print("\n");
  // When saving fails, the whole report is printed instead, so its content is not lost, and there
  // is no file to open.
  if (!run.saved.ok()) {
    PrintLine("Could not save the report: " + run.saved.err.message());
    Print(report.Text() + "\n");
    return;
  }
  PrintLine("Full report saved to: " + run.saved.value);
  if (run.copied) {
    Print("A short summary was copied to the clipboard - paste it (Ctrl+V) into your bug report,\n");
    Print("and attach or paste the full report file if the staff asks for it.\n");
  }
  openReport(run.saved.value);
}

int TextMode(const CommandLine& cl) {
  const runRequest rq = runRequestFrom(cl, findClientDir(cl.firstArg(), cl.exe));
  Report report;
  const runOutcome run = checkAndSave(rq, report, PrintLine, [] {});
  HandOver(report, run);
  Pause(cl);
  // The status is 0 whatever the check found, even if the report could not be saved.
  return 0;
}

}  // namespace

int runGuarded(const std::function<int()>& mode, const std::function<void()>& pause) {
  try {
    return mode();
  } catch (const std::exception& e) {
    Print("\n");
    PrintLine(std::string("UNEXPECTED ERROR: ") + e.what());
  } catch (...) {
    Print("\nUNEXPECTED ERROR: unknown failure\n");
  }
  // Reached only after a caught exception; the modes pause by themselves when they return
  // normally, so the user is asked once.
  pause();
  return 2;
}

int Main(const std::vector<std::string>& args) {
  BuildTables();
  ParsedCommandLine parsed = parseCommandLine(args);
  // If help and an error are both set, the error is printed too, but the status is 0.
  if (parsed.help || parsed.err) {
    if (parsed.err) std::fprintf(stderr, "%s\n", parsed.err.message().c_str());
    std::fputs(usageText().c_str(), stderr);
    return parsed.help ? 0 : 2;
  }
  const CommandLine& cl = parsed.cl;
  if (wantsWindow(cl)) {
    const cliOptions o = cliOptionsFrom(cl);
    fallbackAction next = fallbackAction::kTryAgain;
    // Each attempt starts with a fresh failure record. guiFallback then decides: try again, end
    // with status 0, or leave the loop and carry on in the console below.
    while (next == fallbackAction::kTryAgain) {
      windowFailure failure;
      if (runGUI(o, failure)) return 0;
      next = guiFallback(failure);
    }
    if (next == fallbackAction::kEnd) return 0;
  }
  // Has to come before the first Print of the console modes.
  platform::EnsureConsole();
  return runGuarded(
      [&cl] {
        Print(Sprintf("Velmar Client Checker v%s\n\n", version));
        return cl.makeManifestMode ? ManifestMode(cl) : TextMode(cl);
      },
      [&cl] { Pause(cl); });
}

}  // namespace velmar
