// The probe filing, and handing the report to the desktop.
#include "diag_windows.h"

#include "platform/platform.h"
#include "reporter.h"
#include "util/utf8.h"

namespace velmar {
namespace {

constexpr auto kProbeTimeout = std::chrono::seconds(90);
constexpr auto kClipboardTimeout = std::chrono::seconds(20);

std::string ProbeShortName(const std::string& title) {
  // "GRAPHICS (GPU)" is cut at 8 and gives "graphics"; without " (" the result is npos and substr
  // keeps the whole title.
  size_t cut = title.find(" (");
  return utf8::ToLower(std::string_view(title).substr(0, cut));
}

}  // namespace

std::vector<std::string> addPS(Report& r, const std::string& title, const std::string& script, const EnvVars& env) {
  reporter->Step("system", "Collecting Windows information: " + ProbeShortName(title));
  PSResult res = runPS(script, env, kProbeTimeout);
  Section& sec = r.Section(title);
  // Output goes in as an argument, not as the format, so a percent sign in it stays literal.
  for (const auto& line : res.lines) sec.Add("%s", line);
  // The error goes only into the section, after the lines that did arrive; callers get the output
  // without it.
  if (res.err) sec.Add("(could not collect everything: %v)", res.err);
  return res.lines;
}

Error copyToClipboard(const std::string& text) {
  Result<std::string> file = platform::CreateTempFile(platform::TempDir(), "velmar-summary-*.txt", text);
  if (!file.ok()) return file.err;
  Error err = platform::CopyFileToClipboard(file.value, kClipboardTimeout);
  // Runs whether or not the copy succeeded, so err is held until the file is gone.
  platform::RemoveFile(file.value);
  return err;
}

void openReport(const std::string& path) { platform::OpenTextFile(path); }

}  // namespace velmar
