// A stand-in for powershell.exe, put first on the search path by the tests of the
// PowerShell runner and of the probes. It accepts exactly the runner's arguments
//   -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand <Base64>
// (anything else: a message on standard error and exit status 64; except
// "-StandinEchoArgs", which prints every further argument on a line of its own so that
// tests can see how a command line was split), decodes the script
// from Base64 and UTF-16LE by itself, and then acts on the script text:
//
// 1. Clipboard: when the script contains "Set-Clipboard" and STANDIN_CLIPBOARD names a
//    file, the file named by CHK_FILE is copied there; when STANDIN_CLIPBOARD_SOURCE
//    names a file too, the CHK_FILE path is written into it.
// 2. Recordings: when STANDIN_RECORDINGS names a folder, the first *.txt file in name
//    order whose first line occurs in the script is played: an optional second line
//    "#exit N" gives the exit status, every later byte is printed as it is. Without a
//    matching recording nothing is printed.
// 3. Commands: every script line "#standin: <command>", then every line of the variable
//    STANDIN_COMMANDS, in order:
//      print <text>          the text's bytes with the escapes \r \n \t \\ \xHH, nothing added
//      print-utf8 <text>     the text and LF
//      print-crlf <text>     the text and CR LF
//      print-bom             the UTF-8 byte order mark
//      echo-env <NAME>       the variable's value and LF
//      dump-script           the decoded script exactly
//      sleep-ms <N>
//      exit <N>              ends at once with status N
//      touch <PATH>          creates an empty file
//      wait-file <MS> <PATH> waits up to MS milliseconds for the file to exist
//      spawn-touch <MS> <PATH>  starts a copy of itself, not waited for, that sleeps MS
//                            milliseconds and then touches PATH
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "decode_base64.h"
#include "platform/platform.h"
#include "util/encoding.h"
#include "util/text.h"
#include "util/utf8.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "platform/wide_windows.h"
#endif

namespace velmar::standin {
namespace {

constexpr int kUsageStatus = 64;
const std::vector<std::string> kFixedArgs = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                             "-EncodedCommand"};

void Out(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void Fail(std::string_view message) {
  std::fprintf(stderr, "powershell stand-in: %.*s\n", static_cast<int>(message.size()), message.data());
}

// UTF-16LE to UTF-8; surrogate pairs join, unpaired halves become U+FFFD.
std::optional<std::string> DecodeUtf16LE(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  };
  const size_t n = bytes.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      utf8::Append(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      utf8::Append(out, 0xFFFD);
    } else {
      utf8::Append(out, u);
    }
  }
  return out;
}

std::optional<int> ParseInt(std::string_view text, int base = 10) {
  text = TrimSpace(text);
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : 99;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    std::optional<int> hex = c == 'x' ? ParseInt(text.substr(i + 1, 2), 16) : std::nullopt;
    if (c == 'r')
      out += '\r';
    else if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (hex && i + 2 < text.size()) {
      out += static_cast<char>(*hex);
      i += 2;
    } else
      out += c;
  }
  return out;
}

std::string ReadWhole(const std::string& path) {
  std::string data;
  Result<platform::File> f = platform::File::Open(path);
  if (!f.ok()) return data;
  char buf[65536];
  for (;;) {
    Result<size_t> got = f.value.Read(buf, sizeof buf);
    if (!got.ok() || got.value == 0) break;
    data.append(buf, got.value);
  }
  return data;
}

std::string EncodedScript(const std::string& script) { return Base64(Utf16LE(script)); }

void SpawnToucher(std::string_view ms, std::string_view path) {
  Result<std::string> self = platform::ExecutablePath();
  if (!self.ok()) return;
  const std::string script = "#standin: sleep-ms " + std::string(ms) + "\n#standin: touch " + std::string(path) + "\n";
  std::vector<std::string> args = kFixedArgs;
  args.push_back(EncodedScript(script));
  platform::StartDetached(self.value, args);
}

void WaitForFile(int ms, const std::string& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!platform::Stat(path).ok() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The first word and everything after the blank that ends it.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text) {
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {text, {}};
  return {text.substr(0, blank), text.substr(blank + 1)};
}

// Runs one command; an exit status when the command ends the program.
std::optional<int> RunCommand(std::string_view line, const std::string& script) {
  const auto [verb, arg] = SplitWord(line);
  const auto [numberText, path] = SplitWord(arg);
  const std::optional<int> number = ParseInt(numberText);
  const std::optional<int> wholeNumber = ParseInt(arg);

  if (verb == "print")
    Out(Unescape(arg));
  else if (verb == "print-utf8")
    Out(std::string(arg) + "\n");
  else if (verb == "print-crlf")
    Out(std::string(arg) + "\r\n");
  else if (verb == "print-bom")
    Out("\xEF\xBB\xBF");
  else if (verb == "echo-env")
    Out(platform::GetEnv(std::string(TrimSpace(arg)).c_str()) + "\n");
  else if (verb == "dump-script")
    Out(script);
  else if (verb == "sleep-ms" && wholeNumber)
    std::this_thread::sleep_for(std::chrono::milliseconds(*wholeNumber));
  else if (verb == "exit" && wholeNumber)
    return *wholeNumber;
  else if (verb == "touch")
    platform::WriteFile(std::string(arg), "");
  else if (verb == "wait-file" && number)
    WaitForFile(*number, std::string(path));
  else if (verb == "spawn-touch" && number)
    SpawnToucher(numberText, path);
  else {
    Fail("unknown command: " + std::string(line));
    return kUsageStatus;
  }
  return std::nullopt;
}

std::optional<int> RunCommands(const std::string& script) {
  std::vector<std::string> commands;
  for (const std::string& line : Split(script, '\n')) {
    std::string_view l = line;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    constexpr std::string_view kMarker = "#standin:";
    const size_t at = l.find(kMarker);
    if (at != std::string_view::npos && TrimSpace(l.substr(0, at)).empty()) {
      commands.emplace_back(l.substr(at + kMarker.size()));
    }
  }
  for (const std::string& line : Split(platform::GetEnv("STANDIN_COMMANDS"), '\n')) {
    if (!TrimSpace(line).empty()) commands.push_back(line);
  }
  for (const std::string& c : commands) {
    // The blank after "#standin:" is not part of the command.
    const std::string_view command = StartsWith(c, " ") ? std::string_view(c).substr(1) : std::string_view(c);
    if (std::optional<int> status = RunCommand(command, script)) return status;
  }
  return std::nullopt;
}

void CopyClipboardFile(const std::string& script) {
  const std::string target = platform::GetEnv("STANDIN_CLIPBOARD");
  if (target.empty() || !Contains(script, "Set-Clipboard")) return;
  const std::string source = platform::GetEnv("CHK_FILE");
  platform::WriteFile(target, ReadWhole(source));
  const std::string sourceNote = platform::GetEnv("STANDIN_CLIPBOARD_SOURCE");
  if (!sourceNote.empty()) platform::WriteFile(sourceNote, source);
}

std::optional<int> PlayRecording(const std::string& script) {
  const std::string folder = platform::GetEnv("STANDIN_RECORDINGS");
  if (folder.empty()) return std::nullopt;
  Result<std::vector<platform::DirEntry>> entries = platform::ReadDir(folder);
  for (const platform::DirEntry& e : entries.value) {
    if (!EndsWith(e.name, ".txt")) continue;
    const std::string content = ReadWhole(folder + platform::kPathSeparator + e.name);
    size_t eol = content.find('\n');
    std::string_view first = std::string_view(content).substr(0, eol);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    if (!Contains(script, first)) continue;
    std::string_view rest = eol == std::string::npos ? std::string_view() : std::string_view(content).substr(eol + 1);
    std::optional<int> status;
    if (StartsWith(rest, "#exit ")) {
      const size_t end = rest.find('\n');
      status = ParseInt(rest.substr(6, end == std::string_view::npos ? end : end - 6));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    Out(rest);
    return status;
  }
  return std::nullopt;
}

int Run(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "-StandinEchoArgs") {
    for (size_t i = 1; i < args.size(); ++i) Out(args[i] + "\n");
    return 0;
  }
  if (args.size() != kFixedArgs.size() + 1 || !std::equal(kFixedArgs.begin(), kFixedArgs.end(), args.begin())) {
    Fail("expected -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand <Base64>, got: " +
         Join(args, " "));
    return kUsageStatus;
  }
  std::optional<std::string> utf16 = DecodeBase64(args.back());
  std::optional<std::string> script = utf16 ? DecodeUtf16LE(*utf16) : std::nullopt;
  if (!script) {
    Fail("the encoded command is not Base64 of UTF-16LE text");
    return kUsageStatus;
  }
  CopyClipboardFile(*script);
  std::optional<int> recorded = PlayRecording(*script);
  if (std::optional<int> status = RunCommands(*script)) return *status;
  return recorded.value_or(0);
}

}  // namespace
}  // namespace velmar::standin

#ifdef _WIN32
// The wide entry point sees the arguments exactly as the command line was split,
// without a detour through the ANSI code page.
int wmain(int argc, wchar_t** argv) {
  // The runner must see the bytes exactly as printed, without "\n" turned into "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(velmar::platform::Narrow(argv[i]));
  return velmar::standin::Run(args);
}
#else
int main(int argc, char** argv) { return velmar::standin::Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
