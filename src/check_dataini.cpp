#include "check_dataini.h"

#include <algorithm>

#include "platform/platform.h"
#include "scan.h"
#include "util/path.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

// A line longer than this, with its line end, is skipped; no real DATA.INI comes near it.
constexpr size_t kMaxLine = 64 * 1024;
// Only this much of the file is read: a real DATA.INI is a few hundred bytes, and a huge
// one must not cost minutes and a report of its size.
constexpr int64_t kMaxBytes = 1024 * 1024;
// Archives named in the [Data] section beyond this many are not checked.
constexpr size_t kMaxEntries = 1000;

// Splits a file into lines: LF ends a line, a CR before it is dropped, a last line
// without LF counts. A line that is too long is skipped and told; reading ends at the
// end of the file, at kMaxBytes, or at a read error, and says which.
class lineReader {
 public:
  enum class Got { kLine, kTooLong, kEnd };

  explicit lineReader(platform::File& f) : f_(f) {}

  Got Next(std::string& line) {
    for (;;) {
      const size_t lf = buf_.find('\n', pos_);
      if (lf != std::string::npos) {
        const bool tooLong = skipping_ || lf - pos_ + 1 > kMaxLine;
        skipping_ = false;
        ++lineNo_;
        if (!tooLong) return take(line, lf, lf + 1);
        pos_ = lf + 1;
        return Got::kTooLong;
      }
      if (skipping_ || buf_.size() - pos_ >= kMaxLine) {
        // A line too long is dropped as it comes in, up to its end.
        skipping_ = true;
        buf_.clear();
        pos_ = 0;
      }
      if (eof_) return last(line);
      fill();
    }
  }

  size_t lineNo() const { return lineNo_; }
  const Error& err() const { return err_; }
  bool cut() const { return cut_; }

 private:
  Got last(std::string& line) {
    if (pos_ == buf_.size() && !skipping_) return Got::kEnd;
    ++lineNo_;
    const bool tooLong = skipping_;
    skipping_ = false;
    if (tooLong) {
      pos_ = buf_.size();
      return Got::kTooLong;
    }
    return take(line, buf_.size(), buf_.size());
  }

  Got take(std::string& line, size_t end, size_t next) {
    line.assign(buf_, pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos_ = next;
    return Got::kLine;
  }

  void fill() {
    buf_.erase(0, pos_);
    pos_ = 0;
    const size_t old = buf_.size();
    // One byte past the bound tells a file that is larger from one that just fits.
    const size_t want = std::min<int64_t>(kMaxLine, kMaxBytes + 1 - total_);
    buf_.resize(old + want);
    Result<size_t> n = f_.Read(buf_.data() + old, want);
    buf_.resize(old + (n.err ? 0 : n.value));
    total_ += static_cast<int64_t>(buf_.size() - old);
    if (total_ > kMaxBytes) {
      buf_.pop_back();
      cut_ = true;
    }
    err_ = n.err;
    if (n.err || n.value == 0 || cut_) eof_ = true;
  }

  platform::File& f_;
  std::string buf_;
  size_t pos_ = 0;
  int64_t total_ = 0;
  size_t lineNo_ = 0;
  bool skipping_ = false;
  bool eof_ = false;
  bool cut_ = false;
  Error err_;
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
    if (loadOrder_.size() == kMaxEntries) {
      if (!tooMany_) {
        r_.Warn("%s names more than %d archives in its [Data] section - the rest were not checked", name_, kMaxEntries);
      }
      tooMany_ = true;
      return;
    }
    loadOrder_.push_back(std::string(key) + "=" + std::string(value));
    checkArchive(value);
  }

  const std::vector<std::string>& LoadOrder() const { return loadOrder_; }

 private:
  // The value is always relative to the client folder, even when it looks absolute; one
  // that climbs out of it with ".." is not followed there.
  void checkArchive(std::string_view value) {
    const std::string full = path::Join(root_, path::FromSlash(ReplaceAll(value, "\\", "/")));
    const std::string root = path::Clean(root_);
    if (full != root && path::Rel(root, full).empty()) {
      r_.Problem("%s loads %s, which is outside the game folder - it was not checked", name_, value);
      return;
    }
    const std::string onDisk = resolveCI(full);
    if (onDisk.empty()) {
      r_.Problem("%s loads %s, but that file does not exist", name_, value);
      return;
    }
    Result<platform::File> file = platform::File::Open(onDisk, root_);
    Result<int64_t> size = file.err ? Result<int64_t>(file.err) : file.value.Size();
    if (size.err) {
      r_.Problem("%s loads %s, but that file cannot be read: %v%s", name_, value, size.err,
                 platform::ReadErrorAdvice(size.err));
    } else if (size.value == 0) {
      r_.Problem("%s loads %s, but that file is empty", name_, value);
    }
  }

  Report& r_;
  const std::string& root_;
  const std::string& name_;
  bool inData_ = false;
  bool tooMany_ = false;
  std::vector<std::string> loadOrder_;
};

}  // namespace

const std::set<std::string>& proxyDLLs() {
  static const std::set<std::string> names = {"ddraw.dll",  "d3d8.dll",   "d3d9.dll",    "d3d10.dll",    "d3d11.dll",
                                              "dxgi.dll",   "dinput.dll", "dinput8.dll", "opengl32.dll", "d3dimm.dll",
                                              "dsound.dll", "winmm.dll",  "version.dll", "wininet.dll"};
  return names;
}

void checkDataIni(Report& r, Section& sec, const std::string& root) {
  const std::string name = findCI(root, "data.ini");
  if (name.empty()) {
    r.Warn("DATA.INI was not found - the client may not load the server's GRF files");
    return;
  }
  Result<platform::File> file = platform::File::Open(path::Join(root, name), root);
  if (file.err) {
    r.Problem("Cannot read %s: %v%s", name, file.err, platform::ReadErrorAdvice(file.err));
    return;
  }
  dataIniReader ini(r, root, name);
  lineReader lines(file.value);
  std::string line;
  for (lineReader::Got got; (got = lines.Next(line)) != lineReader::Got::kEnd;) {
    if (got == lineReader::Got::kLine) {
      ini.Line(line);
    } else {
      r.Warn("%s: line %d is longer than 64 KiB and was skipped", name, lines.lineNo());
    }
  }
  if (lines.err()) {
    // What was read before the error is still shown; the rest of the file is unknown.
    r.Problem("Cannot read %s: %v%s", name, lines.err(), platform::ReadErrorAdvice(lines.err()));
  } else if (lines.cut()) {
    r.Warn("%s is larger than 1 MiB - only its first 1 MiB was read", name);
  }
  if (ini.LoadOrder().empty()) {
    if (!lines.err()) r.Problem("%s has no GRF entries in its [Data] section", name);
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
