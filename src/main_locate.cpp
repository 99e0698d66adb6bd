#include "main_locate.h"

#include <vector>

#include "platform/platform.h"
#include "util/format.h"
#include "util/path.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

// The argument as a folder: quotes gone, absolute, and the containing folder when it
// names a file (the game executable dropped on the checker, say).
std::string Normalise(const std::string& arg) {
  std::string p = platform::AbsPath(TrimChars(arg, "\""));
  if (p.empty()) return p;
  Result<platform::FileInfo> info = platform::Stat(p);
  if (info.ok() && info.value.type != platform::FileType::kDirectory) return path::Dir(p);
  return p;
}

std::string ExecutableDir() {
  Result<std::string> exe = platform::ExecutablePath();
  return exe.ok() ? path::Dir(exe.value) : std::string();
}

std::string WorkingDir() {
  Result<std::string> cwd = platform::CurrentDir();
  return cwd.ok() ? cwd.value : std::string();
}

// The checker's own folder, then the working folder, each when known.
std::vector<std::string> PlaceCandidates() {
  std::vector<std::string> out;
  for (std::string dir : {ExecutableDir(), WorkingDir()}) {
    if (!dir.empty()) out.push_back(std::move(dir));
  }
  return out;
}

void Print(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

// One line up to and including its line feed; false when the read ended without one
// (end of input or a closed console), the text read so far staying in `line`.
bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  for (int c; (c = std::getc(in)) != EOF;) {
    line += static_cast<char>(c);
    if (c == '\n') return true;
  }
  return false;
}

// Asks until an answer looks like a client folder; empty when the input ends first.
std::string AskForFolder(const std::string& exe, std::FILE* in, std::FILE* out) {
  std::string line;
  for (;;) {
    Print(out, Showf("Could not find %s next to the checker.\n", exe));
    Print(out, "Tip: put Velmar-Checker.exe inside your Velmar folder and run it again,\n");
    Print(out, "or drag your Velmar folder into this window and press Enter: ");
    const bool more = ReadLine(in, line);
    const std::string_view answer = TrimChars(TrimSpace(line), "\"'");
    if (!answer.empty()) {
      std::string dir = platform::AbsPath(answer);
      if (looksLikeClient(dir, exe)) return dir;
    }
    if (!more) return {};
    Print(out, Showf("\nThat folder does not look like the game folder (no %s, DATA.INI or .grf found).\n\n", exe));
  }
}

}  // namespace

// The game executable or DATA.INI in any letter case, or a name ending exactly in
// ".grf": archives named in upper case alone do not count.
bool looksLikeClient(const std::string& dir, const std::string& exe) {
  if (dir.empty()) return false;
  Result<std::vector<platform::DirEntry>> list = platform::ReadDir(dir);
  if (!list.ok()) return false;
  for (const platform::DirEntry& e : list.value) {
    if (utf8::EqualFold(e.name, exe) || utf8::EqualFold(e.name, "data.ini") || EndsWith(e.name, ".grf")) return true;
  }
  return false;
}

std::string findClientDir(const std::string& arg, const std::string& exe, std::FILE* in, std::FILE* out) {
  if (!arg.empty()) {
    std::string dir = Normalise(arg);
    if (looksLikeClient(dir, exe)) return dir;
    Print(out, Showf("%s does not look like the game folder.\n", dir));
  }
  for (const std::string& dir : PlaceCandidates()) {
    if (looksLikeClient(dir, exe)) return dir;
  }
  std::string answer = AskForFolder(exe, in, out);
  if (!answer.empty()) return answer;
  Print(out, "\nNo client folder given; checking the current folder.\n");
  return WorkingDir();
}

std::string findClientDirQuiet(const std::string& arg, const std::string& exe) {
  std::vector<std::string> candidates;
  if (!arg.empty()) candidates.push_back(Normalise(arg));
  for (std::string& dir : PlaceCandidates()) candidates.push_back(std::move(dir));
  for (const std::string& dir : candidates) {
    if (looksLikeClient(dir, exe)) return dir;
  }
  return candidates.empty() ? std::string() : candidates.front();
}

}  // namespace velmar
