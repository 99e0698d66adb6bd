/*
 * Runs a script in a powershell.exe process and returns its output as lines. runPS encodes
 * psScriptText's result for the command line, and OutputLines splits what comes back.
 */
#include "platform/powershell.h"

#include "platform/platform.h"
#include "util/encoding.h"
#include "util/text.h"

namespace velmar::platform {
namespace {

// Both lines keep the output machine-readable: no progress records, UTF-8 without BOM.
constexpr const char* kScriptPrologue =
    "$ProgressPreference='SilentlyContinue'\n"
    "[Console]::OutputEncoding=New-Object System.Text.UTF8Encoding $false\n";

std::vector<std::string> OutputLines(std::string text) {
  if (StartsWith(text, "\xEF\xBB\xBF")) text.erase(0, 3);
  // CRLF becomes LF before trailing line ends are stripped, so "a\r\n\r\nb\r\n" gives "a", "" and
  // "b".
  text = ReplaceAll(text, "\r\n", "\n");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return {};
  return Split(text, '\n');
}

}  // namespace

std::string psScriptText(std::string_view script) { return kScriptPrologue + std::string(script); }

PSResult runPS(const std::string& script, const EnvVars& env, std::chrono::milliseconds timeout) {
  // -EncodedCommand takes Base64 of UTF-16LE text, so quotes and line ends in the script need no
  // escaping.
  const std::string encoded = Base64(Utf16LE(psScriptText(script)));
  ProcessResult run =
      RunProcess("powershell.exe",
                 {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand", encoded}, env,
                 timeout);
  return {OutputLines(std::move(run.output)), run.err};
}

}  // namespace velmar::platform
