#include "check_dataini.h"

#include "platform/platform.h"
#include "scan.h"
#include "util/path.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

// A line that does not fit into this much, with its line end, stops the reading.
constexpr size_t kMaxLine = 64 * 1024;

// Splits a file into lines: LF ends a line, a CR before it is dropped, a last line
// without LF counts. Reading stops quietly at a line that is too long or a read error.
class lineReader {
 public:
  explicit lineReader(platform::File& f) : f_(f) {}

  bool Next(std::string& line) {
    for (;;) {
      const size_t lf = buf_.find('\n', pos_);
      if (lf != std::string::npos) {
        if (lf - pos_ + 1 > kMaxLine) return false;
        return take(line, lf, lf + 1);
      }
      if (buf_.size() - pos_ >= kMaxLine) return false;
      if (eof_) return pos_ < buf_.size() && take(line, buf_.size(), buf_.size());
      fill();
    }
  }

 private:
  bool take(std::string& line, size_t end, size_t next) {
    line.assign(buf_, pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos_ = next;
    return true;
  }

  void fill() {
    buf_.erase(0, pos_);
    pos_ = 0;
    const size_t old = buf_.size();
    buf_.resize(old + kMaxLine);
    Result<size_t> n = f_.Read(buf_.data() + old, kMaxLine);
    buf_.resize(old + (n.err ? 0 : n.value));
    if (n.err || n.value == 0) eof_ = true;
  }

  platform::File& f_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
};

// The [Data] section's entries and what they point at.
class dataIniReader {
 public:
  dataIniReader(Report& r, const std::string& root, const std::string& name) : r_(r), root_(root), name_(name) {}

  void Line(std::string_view line) {
    if (StartsWith(line, "\xEF\xBB\xBF")) line.remove_prefix(3);
    line = TrimSpace(line);
    if (StartsWith(line, "[")) {
      inData_ = utf8::EqualFold(line, "[data]");
      return;
    }
    const size_t eq = line.find('=');
    if (!inData_ || eq == std::string_view::npos || StartsWith(line, ";")) return;
    const std::string_view key = TrimSpace(line.substr(0, eq));
    const std::string_view value = TrimSpace(line.substr(eq + 1));
    if (value.empty()) return;
    loadOrder_.push_back(std::string(key) + "=" + std::string(value));
    checkArchive(value);
  }

  const std::vector<std::string>& LoadOrder() const { return loadOrder_; }

 private:
  // The value is always relative to the client folder, even when it looks absolute.
  void checkArchive(std::string_view value) {
    const std::string full = path::Join(root_, path::FromSlash(ReplaceAll(value, "\\", "/")));
    const std::string onDisk = resolveCI(full);
    if (onDisk.empty()) {
      r_.Problem("%s loads %s, but that file does not exist", name_, value);
      return;
    }
    Result<platform::FileInfo> info = platform::Stat(onDisk);
    if (info.ok() && info.value.size == 0) r_.Problem("%s loads %s, but that file is empty", name_, value);
  }

  Report& r_;
  const std::string& root_;
  const std::string& name_;
  bool inData_ = false;
  std::vector<std::string> loadOrder_;
};

}  // namespace

const std::set<std::string>& proxyDLLs() {
  static const std::set<std::string> names = {"ddraw.dll",  "d3d8.dll",   "d3d9.dll",    "d3d10.dll",    "d3d11.dll",
                                              "dxgi.dll",   "dinput.dll", "dinput8.dll", "opengl32.dll", "d3dimm.dll",
                                              "dsound.dll", "winmm.dll",  "version.dll", "wininet.dll"};
  return names;
}

std::string resolveCI(const std::string& p) {
  if (platform::Stat(p).ok()) return p;
  const std::string dir = path::Dir(p);
  if (dir == p) return {};
  const std::string parent = resolveCI(dir);
  if (parent.empty()) return {};
  const std::string name = findCI(parent, path::Base(p));
  return name.empty() ? std::string() : path::Join(parent, name);
}

void checkDataIni(Report& r, Section& sec, const std::string& root) {
  const std::string name = findCI(root, "data.ini");
  if (name.empty()) {
    r.Warn("DATA.INI was not found - the client may not load the server's GRF files");
    return;
  }
  Result<platform::File> file = platform::File::Open(path::Join(root, name));
  if (file.err) {
    r.Problem("Cannot read %s: %v", name, file.err);
    return;
  }
  dataIniReader ini(r, root, name);
  lineReader lines(file.value);
  for (std::string line; lines.Next(line);) ini.Line(line);
  if (ini.LoadOrder().empty()) {
    r.Problem("%s has no GRF entries in its [Data] section", name);
    return;
  }
  sec.Add("");
  sec.Add("%s load order: %s", name, Join(ini.LoadOrder(), ", "));
}

void checkProxyDLLs(Report& r, const std::string& root, const std::set<std::string>& inManifest, bool haveManifest) {
  // A listing that breaks off still yields what it read.
  const Result<std::vector<platform::DirEntry>> listing = platform::ReadDir(root);
  for (const platform::DirEntry& e : listing.value) {
    const std::string key = utf8::ToLower(e.name);
    if (e.type == platform::FileType::kDirectory || inManifest.contains(key)) continue;
    const bool wrapper = proxyDLLs().contains(key) || EndsWith(key, ".asi");
    if (wrapper && !haveManifest) {
      r.Warn(
          "%s found next to the game. This is usually a graphics/input wrapper (dgVoodoo, ReShade, etc.) that "
          "hooks the game; if it is not part of the official client, remove it",
          e.name);
    }
  }
}

}  // namespace velmar
