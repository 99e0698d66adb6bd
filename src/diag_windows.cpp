// The PowerShell runner, the probe filing, and handing the report to the desktop.
#include "diag_windows.h"

#include "platform/platform.h"
#include "reporter.h"
#include "util/encoding.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

constexpr auto kProbeTimeout = std::chrono::seconds(90);
constexpr auto kClipboardTimeout = std::chrono::seconds(20);

// Both lines keep the output machine-readable: no progress records, UTF-8 without BOM.
constexpr const char* kScriptPrologue =
    "$ProgressPreference='SilentlyContinue'\n"
    "[Console]::OutputEncoding=New-Object System.Text.UTF8Encoding $false\n";

constexpr const char* kClipboardScript = "Set-Clipboard -Value ([IO.File]::ReadAllText($env:CHK_FILE))";

std::vector<std::string> OutputLines(std::string text) {
  if (StartsWith(text, "\xEF\xBB\xBF")) text.erase(0, 3);
  text = ReplaceAll(text, "\r\n", "\n");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return {};
  return Split(text, '\n');
}

std::string ProbeShortName(const std::string& title) {
  size_t cut = title.find(" (");
  return utf8::ToLower(std::string_view(title).substr(0, cut));
}

}  // namespace

std::string psScriptText(std::string_view script) { return kScriptPrologue + std::string(script); }

PSResult runPS(const std::string& script, const EnvVars& env, std::chrono::milliseconds timeout) {
  const std::string encoded = Base64(Utf16LE(psScriptText(script)));
  platform::ProcessResult run =
      platform::RunProcess("powershell.exe",
                           {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand", encoded},
                           env, timeout);
  return {OutputLines(std::move(run.output)), run.err};
}

std::vector<std::string> addPS(Report& r, const std::string& title, const std::string& script, const EnvVars& env) {
  reporter->Step("system", "Collecting Windows information: " + ProbeShortName(title));
  PSResult res = runPS(script, env, kProbeTimeout);
  Section& sec = r.Section(title);
  for (const auto& line : res.lines) sec.Add("%s", line);
  if (res.err) sec.Add("(could not collect everything: %v)", res.err);
  return res.lines;
}

Error copyToClipboard(const std::string& text) {
  Result<std::string> file = platform::CreateTempFile(platform::TempDir(), "velmar-summary-*.txt", text);
  if (!file.ok()) return file.err;
  Error err = platform::kClipboardThroughPowerShell
                  ? runPS(kClipboardScript, {{"CHK_FILE", file.value}}, kClipboardTimeout).err
                  : platform::CopyFileToDesktopClipboard(file.value, kClipboardTimeout);
  platform::RemoveFile(file.value);
  return err;
}

void openReport(const std::string& path) { platform::OpenTextFile(path); }

}  // namespace velmar
