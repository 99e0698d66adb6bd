// Handing a finished report over: the clipboard summary and the saved file.
#include <chrono>

#include "platform/platform.h"
#include "report.h"
#include "util/path.h"

namespace velmar {
namespace {

constexpr size_t kResultLineLimit = 300;
constexpr int kMaxNameTries = 100;

std::string FileNameFor(const platform::LocalTime& t) {
  return Sprintf("Velmar-Report-%04d%02d%02d-%02d%02d%02d.txt", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::vector<std::string> SaveFolders(const std::string& folder) {
  std::vector<std::string> folders{folder};
  std::string home = platform::HomeDir();
  if (!home.empty()) {
    folders.push_back(home + platform::kPathSeparator + "Desktop");
    folders.push_back(home);
  }
  folders.push_back(platform::TempDir());
  return folders;
}

// The report is always a new file: a name that is taken, by an earlier report or by a
// link that someone put there, is passed over for "-2", "-3" and so on.
Result<std::string> SaveNew(const std::string& dir, const std::string& name, std::string_view content) {
  const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);  // without ".txt"
  Error err;
  for (int n = 1; n <= kMaxNameTries; ++n) {
    // A plain join, not a cleaned one: the path shown is the folder as given.
    const std::string full = dir + platform::kPathSeparator + (n == 1 ? name : Sprintf("%s-%d.txt", stem, n));
    Result<platform::NewFile> f = platform::NewFile::Create(full, {});
    err = f.err;
    if (err.Is(platform::errFileExists)) continue;
    if (!err) err = f.value.Write(content);
    if (Error closed = f.value.Close(); !err) err = closed;
    if (!err) return full;
    return Errorf("open %s: %v", full, err);
  }
  return Errorf("open %s: %v", dir + platform::kPathSeparator + name, err);
}

}  // namespace

std::string Report::Summary(size_t limit) const {
  std::string out;
  for (const auto& h : Header) {
    out += h;
    out += "\r\n";
  }
  for (const auto& l : resultLines()) {
    if (l.size() > kResultLineLimit) {
      // On a character boundary: half a character would be a byte that is not UTF-8.
      size_t cut = kResultLineLimit;
      while (cut > 0 && (static_cast<unsigned char>(l[cut]) & 0xC0) == 0x80) --cut;
      out.append(l, 0, cut);
      out += "...";
    } else {
      out += l;
    }
    out += "\r\n";
  }
  if (!Highlights.empty()) {
    out += "KEY FACTS:\r\n";
    for (const auto& h : Highlights) {
      out += "  - ";
      out += h;
      out += "\r\n";
    }
  }
  if (out.size() <= limit) return out;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  if (cut > 0 && out[cut - 1] == '\r') --cut;  // half a line end would be a bare carriage return
  out.resize(cut);
  out += "\r\n... (see the full report file)\r\n";
  return out;
}

Result<std::string> Report::Save(const std::string& folder) const {
  const std::string name = FileNameFor(platform::ToLocalTime(platform::Clock::now()));
  const std::string content = "\xEF\xBB\xBF" + Text();
  Error last;
  for (const auto& dir : SaveFolders(folder)) {
    Result<std::string> saved = SaveNew(dir, name, content);
    if (saved.ok()) return saved;
    last = saved.err;
  }
  return last;
}

}  // namespace velmar
