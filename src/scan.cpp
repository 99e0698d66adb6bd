#include "scan.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "euckr.h"
#include "platform/platform.h"
#include "util/format.h"
#include "util/path.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/worker_pool.h"

namespace velmar {
namespace {

// Large reads keep the hash, not the system calls, the bottleneck; the buffer is kept
// per thread because fresh memory is expensive to touch on some machines.
constexpr size_t kHashBlock = size_t{1} << 20;

std::string CannotRead(std::string_view what, const Error& err) { return Sprintf("cannot read %s: %v", what, err); }

// One depth-first walk. The current entry's full path, relative path and lower-cased
// relative path live in three buffers that grow and shrink with the walk, so a file
// costs no string building beyond what the scan map keeps.
class Walker {
 public:
  Walker(const matcher& ign, folderScan& out) : ign_(ign), out_(out) {}

  // The root is visited like any entry: a folder is walked, a file is recorded as ".".
  void Root(const std::string& root, const platform::FileInfo& info) {
    if (info.type == platform::FileType::kDirectory) {
      path_ = path::Clean(root);
      Folder(root);
    } else if (info.type == platform::FileType::kRegular) {
      path_ = root;
      rel_ = low_ = ".";
      File(info.size);
    }
  }

 private:
  void Folder(const std::string& listed) {
    Result<std::vector<platform::DirEntry>> list = platform::ReadDir(listed);
    if (!list.ok()) {
      out_.errors.push_back(CannotRead(listed, list.err));
      return;
    }
    const size_t pathLen = path_.size(), relLen = rel_.size(), lowLen = low_.size();
    for (const platform::DirEntry& e : list.value) {
      Enter(e.name);
      if (e.type == platform::FileType::kDirectory) {
        if (!Pruned()) Folder(path_);
      } else if (e.type == platform::FileType::kRegular) {
        File(e.size);
      } else if (!ign_.MatchLowered(low_)) {
        const char* what = e.type == platform::FileType::kSymlink ? "a symbolic link" : "not a regular file";
        out_.skipped.push_back(Sprintf("%s (%s)", rel_, what));
      }
      path_.resize(pathLen);
      rel_.resize(relLen);
      low_.resize(lowLen);
    }
  }

  // A name that is not UTF-8 came from a Windows client unpacked elsewhere: it reads as
  // the game's code page, the name Windows would show for it.
  void Enter(const std::string& name) {
    if (!path_.empty() && !path::IsSeparator(path_.back())) path_ += platform::kPathSeparator;
    path_ += name;
    if (!rel_.empty()) {
      rel_ += '/';
      low_ += '/';
    }
    if (utf8::IsValid(name)) {
      rel_ += name;
      utf8::AppendLower(low_, name);
      return;
    }
    bool decoded = false;
    const std::string shown = euckr::Decode(name, &decoded);
    const std::string_view used = decoded ? std::string_view(shown) : std::string_view(name);
    rel_ += used;
    utf8::AppendLower(low_, used);
  }

  // A folder is left out only when the patterns cover both a child and a grandchild.
  bool Pruned() {
    if (ign_.res.empty()) return false;
    const size_t n = low_.size();
    low_ += "/x";
    bool pruned = ign_.MatchLowered(low_);
    if (pruned) {
      low_ += "/y";
      pruned = ign_.MatchLowered(low_);
    }
    low_.resize(n);
    return pruned;
  }

  // `listed` is the size the folder listing came with, if it had one.
  void File(std::optional<int64_t> listed) {
    if (ign_.MatchLowered(low_)) return;
    if (!listed) {
      Result<platform::FileInfo> info = platform::Lstat(path_);
      if (!info.ok()) {
        out_.errors.push_back(CannotRead(rel_, info.err));
        return;
      }
      listed = info.value.size;
    }
    if (const std::optional<localFile> earlier = out_.files.add(rel_, path_, *listed)) {
      out_.caseTwins.push_back(caseTwin{rel_, std::string(earlier->Rel), earlier->Size});
    }
    if (!utf8::IsValid(rel_)) out_.undecodable.push_back(rel_);
  }

  const matcher& ign_;
  folderScan& out_;
  std::string path_, rel_, low_;
};

Result<std::array<uint8_t, 32>> Digest(platform::File& f, const std::function<void(int64_t)>& counted) {
  if (Error err = platform::Sha256::Unavailable()) return err;
  thread_local const std::unique_ptr<char[]> buf(new char[kHashBlock]);
  platform::Sha256 sha;
  for (;;) {
    Result<size_t> n = f.Read(buf.get(), kHashBlock);
    if (!n.ok()) return n.err;
    if (n.value == 0) return sha.Finish();
    sha.Update(buf.get(), n.value);
    counted(static_cast<int64_t>(n.value));
  }
}

// The file's SHA-256 in lower-case hex; closes the file.
Result<std::string> HexDigestOf(platform::File& f, const std::function<void(int64_t)>& counted) {
  Result<std::array<uint8_t, 32>> digest = Digest(f, counted);
  f.Close();
  if (!digest.ok()) return digest.err;
  return hexDigest(digest.value);
}

// Reads on an SSD in flight besides the system's own read-ahead.
constexpr int kSolidStateReaders = 4;

}  // namespace

folderScan scanFolder(const std::string& root, const matcher& ign) {
  folderScan out;
  // Links below the root are not followed, but the root itself is the folder the user
  // chose: a client folder reached through a link or junction is still walked.
  Result<platform::FileInfo> info = platform::Stat(root);
  if (!info.ok()) {
    out.errors.push_back(CannotRead(root, info.err));
    return out;
  }
  Walker(ign, out).Root(root, info.value);
  return out;
}

std::vector<std::string_view> sortedKeys(const ScanMap& files) {
  std::vector<std::string_view> keys;
  keys.reserve(files.size());
  for (const auto& entry : files) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

WorkerPool configuredPool(const std::string& path) {
  const int workers = WorkerCount(platform::GetEnv("VELMAR_THREADS"), std::thread::hardware_concurrency());
  const std::string disk = platform::GetEnv("VELMAR_DISK");
  std::optional<bool> seeks;
  if (disk == "hdd" || disk == "ssd") {
    seeks = disk == "hdd";
  } else {
    seeks = platform::DiskSeeks(path);
  }
  return WorkerPool(workers, seeks.value_or(true) ? 1 : kSolidStateReaders);
}

Result<std::string> hashFileCounted(const localFile& lf, const std::function<void(int64_t)>& counted) {
  Result<platform::File> f = platform::File::Open(std::string(lf.Abs), scannedFolder(lf));
  if (!f.ok()) return f.err;
  return HexDigestOf(f.value, counted);
}

Result<std::string> hashFile(const localFile& lf, progress* pr) {
  Result<platform::File> f = platform::File::Open(std::string(lf.Abs), scannedFolder(lf));
  if (!f.ok()) return f.err;
  std::optional<progress> own;
  if (pr == nullptr) pr = &own.emplace(Sprintf("checking %s", lf.Rel), lf.Size);
  Result<std::string> sum = HexDigestOf(f.value, [pr](int64_t n) { pr->add(n); });
  if (own) own->finish();
  return sum;
}

std::string hexDigest(const std::array<uint8_t, 32>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

bool isGRF(std::string_view p) {
  const size_t sep = p.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? p : p.substr(sep + 1);
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && AsciiLower(name.substr(dot)) == ".grf";
}

std::string findCI(const std::string& dir, std::string_view name) {
  Result<std::vector<platform::DirEntry>> list = platform::ReadDir(dir);
  if (!list.ok()) return {};
  for (const platform::DirEntry& e : list.value) {
    if (utf8::EqualFold(e.name, name)) return e.name;
  }
  return {};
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

}  // namespace velmar
