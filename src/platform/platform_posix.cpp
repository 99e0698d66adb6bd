// POSIX implementation of the platform layer (Linux).
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include "platform/platform.h"
#include "util/format.h"
#include "util/text.h"

// Carries out file, process, time, hashing, HTTP and desktop work on Linux through system calls,
// OpenSSL and libcurl. Failures travel as Error values, and those of system calls mostly pass
// through one errno translator that sets disk damage and blocked access apart. Opening a file
// confined to a folder runs in order: resolve both paths, open, then look at the descriptor again.
// Temporary files rest on exclusive creation of a new name. The clipboard, the file dialog and the
// text viewer go through the process helpers, which look a program up on PATH before forking.
// Calls share the process environment, one locked random generator and curl's one-time setup.
extern char** environ;

namespace velmar::platform {
namespace {

// Takes the errno value as an argument, so a caller can save it before a cleanup call such as
// close overwrites it. EACCES, for example, comes back wrapped with errFileBlocked, while ENOENT
// gives a plain error with the system's text.
Error ErrnoError(int e) {
  switch (e) {
    case EIO:
    case EBADMSG:  // a checksum of the file system's own failed
    case EUCLEAN:  // the file system found itself damaged
      return Error::Wrap(std::strerror(e), errDiskFailing);
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
      return Error::Wrap(std::strerror(e), errFileBlocked);
    default:
      return Error::New(std::strerror(e));
  }
}

// A symlink shows up here only when the mode came from a call that does not follow links, such as
// lstat; after stat the mode is that of the target.
FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymlink;
  return FileType::kOther;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.type = TypeOf(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
  // Seconds and nanoseconds are added before the cast, so the fraction survives as far as the
  // clock's own tick allows: 5 s and 250000000 ns make 5.25 s.
  info.modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return info;
}

// Inherited entries whose name is in `extra` are dropped before the extras are appended, so a name
// does not appear with both values. With PATH=/bin and HOME=/root inherited and PATH=/opt extra,
// the result is HOME=/root, PATH=/opt.
std::vector<std::string> MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& kv) { return kv.first == name; });
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

// The pointers lead into the strings' own buffers, so `items` must outlive the result and stay
// unchanged. The closing null is how the exec calls find the end of the list.
std::vector<char*> CStrings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

// ---- Files and folders -------------------------------------------------------------

Result<FileInfo> Stat(const std::string& path) {
  struct stat st;
  // Follows links, so a link whose target is gone reports an error here although Lstat on the same
  // path succeeds.
  if (stat(path.c_str(), &st) != 0) return ErrnoError(errno);
  return InfoOf(st);
}

Result<FileInfo> Lstat(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return ErrnoError(errno);
  return InfoOf(st);
}

// Returns the entries together with the error: when reading fails midway, the names listed so far
// still come back, and RemoveTree goes on with them. The order is by name, independent of the file
// system.
Result<std::vector<DirEntry>> ReadDir(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return ErrnoError(errno);
  std::vector<DirEntry> entries;
  Error err;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Without this reset an old errno would pass for a read error.
    errno = 0;
    struct dirent* d = readdir(dir);
    if (d == nullptr) {
      if (errno != 0) err = ErrnoError(errno);
      break;
    }
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    DirEntry e{std::string(name), FileType::kOther, std::nullopt};
    switch (d->d_type) {
      case DT_REG:
        e.type = FileType::kRegular;
        break;
      case DT_DIR:
        e.type = FileType::kDirectory;
        break;
      case DT_LNK:
        e.type = FileType::kSymlink;
        break;
      default:
        break;
    }
    // Files, and entries the listing leaves untyped, are looked at through the open
    // folder: that settles the type and gives the size without a walk of the full path.
    if (d->d_type == DT_REG || d->d_type == DT_UNKNOWN) {
      struct stat st;
      // If the entry vanished since it was listed, it is still returned, with the type the listing
      // gave and no size.
      if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        e.type = TypeOf(st.st_mode);
        if (e.type == FileType::kRegular) e.size = static_cast<int64_t>(st.st_size);
      }
    }
    entries.push_back(std::move(e));
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return {std::move(entries), err};
}

namespace {

// `p` with every link resolved; an error when some part of it does not exist.
Result<std::string> RealPath(const std::string& p) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free below.
  char* real = realpath(p.c_str(), nullptr);
  if (real == nullptr) return ErrnoError(errno);
  std::string out(real);
  std::free(real);
  return out;
}

// Both paths must already be resolved, as the comparison is purely textual. For folder /a/b,
// /a/b/c is inside; /a/bc is not, because the character after the prefix is c and not a slash;
// /a/b itself is not either. The root needs its own case since it already ends in the slash being
// looked for.
bool IsWithin(const std::string& real, const std::string& folder) {
  return folder == "/" ||
         (real.size() > folder.size() && real.compare(0, folder.size(), folder) == 0 && real[folder.size()] == '/');
}

// Where an open descriptor leads, as the kernel keeps it; empty when /proc cannot tell.
std::string PathOfDescriptor(int fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  // readlink cuts a long path without saying so, so a completely filled buffer counts as unknown.
  // It also writes no terminating zero, which is why the length is passed on.
  return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Links are resolved before anything is opened, so a link out of the folder never opens
// what it points at (a device opened can act on being opened). The descriptor's own path
// is checked again after the opening, against a link swapped in meanwhile.
Result<std::string> PathInside(const std::string& path, const std::string& folder) {
  // The folder is resolved too: if it is itself reached through a link, the resolved path would
  // not begin with its unresolved name.
  Result<std::string> root = RealPath(folder);
  if (root.err) return root.err;
  Result<std::string> real = RealPath(path);
  if (real.err) return real.err;
  if (!IsWithin(real.value, root.value)) return errLinkOutside;
  return real;
}

}  // namespace

// An empty `folder` means no confinement, and links are then followed as usual. With a folder, the
// resolved path is opened in place of the one passed in.
Result<File> File::Open(const std::string& path, const std::string& folder) {
  std::string target = path;
  int follow = 0;
  if (!folder.empty()) {
    Result<std::string> inside = PathInside(path, folder);
    if (inside.err) return inside.err;
    target = std::move(inside.value);
    // A resolved path holds no links, so the open fails if its last part has become one since. The
    // flag covers that last part alone; a change higher up is left to the descriptor check below.
    follow = O_NOFOLLOW;
  }
  // O_NONBLOCK makes opening a FIFO or a device return at once; reads are made blocking
  // again once the descriptor is known to be a regular file.
  int fd = -1;
  do {
    fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrnoError(errno);
  File f;
  f.handle_ = fd;
  struct stat st;
  if (fstat(fd, &st) != 0) return ErrnoError(errno);
  // The check is made on the open descriptor, so it concerns the very file that will be read.
  // Folders can be opened read-only and are turned away here.
  if (!S_ISREG(st.st_mode)) return errNotRegularFile;
  if (!folder.empty()) {
    const std::string opened = PathOfDescriptor(fd);
    if (!opened.empty() && !IsWithin(opened, RealPath(folder).value)) return errLinkOutside;
  }
  // The current flags are read first so that only O_NONBLOCK is removed and the others stay as
  // they were.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return ErrnoError(errno);
  return f;
}

void File::AdviseSequential() {
  // Offset 0 with length 0 covers the whole file. This is only a hint to the kernel's read-ahead,
  // so its result is ignored.
  if (IsOpen()) posix_fadvise(static_cast<int>(handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
}

namespace {

// "0" or "1" from a queue/rotational file; empty when it cannot be read.
std::optional<bool> readRotational(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char c = 0;
  const ssize_t got = read(fd, &c, 1);
  close(fd);
  if (got != 1 || (c != '0' && c != '1')) return std::nullopt;
  return c == '1';
}

// The block device's folder in /sys: a device built on others (device mapper, RAID)
// seeks when any of them does, a partition asks its disk, a disk its own queue.
std::optional<bool> blockDeviceSeeks(const std::string& dir, int depth) {
  Result<std::vector<DirEntry>> under = ReadDir(dir + "/slaves");
  // The depth limit bounds the recursion; at depth 8 a device answers from its own queue even if
  // it has others below it.
  if (under.ok() && !under.value.empty() && depth < 8) {
    std::optional<bool> seeks;
    for (const DirEntry& e : under.value) {
      const std::optional<bool> one = blockDeviceSeeks(dir + "/slaves/" + e.name, depth + 1);
      // One member without an answer leaves the whole device without one. Members false and true
      // give true, while false and unknown give an empty result instead of a false one.
      if (!one) return std::nullopt;
      seeks = seeks.value_or(false) || *one;
    }
    return seeks;
  }
  // A partition's folder lies inside its disk's folder, and the entry under /sys/dev/block is a
  // link to it. The kernel applies the .. after following that link; shortening the path as text
  // beforehand would lead to /sys/dev/block/queue instead.
  if (Stat(dir + "/partition").ok()) return readRotational(dir + "/../queue/rotational");
  return readRotational(dir + "/queue/rotational");
}

}  // namespace

std::optional<bool> DiskSeeks(const std::string& path) {
  struct stat st;
  // st_dev is the device that holds the path, not one the path may itself stand for. Major 8 and
  // minor 1 lead to /sys/dev/block/8:1.
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  // A file system without a block device of its own (FUSE, NFS, tmpfs) has no entry here.
  return blockDeviceSeeks(Sprintf("/sys/dev/block/%d:%d", major(st.st_dev), minor(st.st_dev)), 0);
}

Result<int64_t> File::Size() const {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0) return ErrnoError(errno);
  return static_cast<int64_t>(st.st_size);
}

// May return fewer bytes than asked for; 0 with a nonzero `n` means the end of the file. It moves
// the descriptor's position, which ReadAt leaves alone.
Result<size_t> File::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = read(static_cast<int>(handle_), buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return ErrnoError(errno);
  }
}

// Delivers all `n` bytes or an error. With n = 10 and offset = 100, a first read of 4 bytes is
// followed by one for 6 bytes at offset 104, placed at buf + 4.
Error File::ReadAt(char* buf, size_t n, int64_t offset) const {
  if (!IsOpen()) return Error::New("file already closed");
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(static_cast<int>(handle_), buf + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return ErrnoError(errno);
    }
    if (got == 0) return Error::New("unexpected end of file");
    done += static_cast<size_t>(got);
  }
  return {};
}

void File::Close() {
  if (IsOpen()) {
    close(static_cast<int>(handle_));
    // Marking the handle closed makes a second Close do nothing. Closing the same number twice
    // could hit a descriptor opened elsewhere in between.
    handle_ = kClosed;
  }
}

// Existing content is cut off at the open, so a failure later leaves a partly written file behind.
Error WriteFile(const std::string& path, std::string_view data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return ErrnoError(errno);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved because close may change errno before the message is built.
      int e = errno;
      close(fd);
      return ErrnoError(e);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // writing.
  if (close(fd) != 0) return ErrnoError(errno);
  return {};
}

Error RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) return ErrnoError(errno);
  return {};
}

// A shared value, so that CreateTempFile can tell a taken name, worth another try, from other
// failures.
const Error errFileExists = Error::New("the name is already taken");

Result<NewFile> NewFile::Create(const std::string& path, Options options) {
  // O_EXCL makes the check for the name and the creation one step, and even a dangling link under
  // the name counts as taken. The umask can still remove bits from the mode.
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.ownerOnly ? 0600 : 0644);
  if (fd < 0) {
    const int e = errno;
    return e == EEXIST ? errFileExists : ErrnoError(e);
  }
  NewFile f;
  f.handle_ = fd;
  f.path_ = path;
  f.removeOnClose_ = options.removeOnClose;
  return f;
}

Error NewFile::Write(std::string_view data) {
  const int fd = static_cast<int>(handle_);
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError(errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Error NewFile::Close() {
  if (handle_ == kClosed) return {};
  // The handle is marked closed before anything can fail, so a repeated Close returns success and
  // does not touch the descriptor or the name again.
  const int fd = static_cast<int>(std::exchange(handle_, kClosed));
  if (removeOnClose_) {
    // Someone may have renamed ours away and put something else under the name since.
    struct stat mine, named;
    // This must run while the descriptor is open, since device and inode number together identify
    // the file. lstat looks at the name itself, so a link put there is compared as a link and not
    // as its target.
    if (fstat(fd, &mine) == 0 && lstat(path_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      unlink(path_.c_str());
    }
  }
  if (close(fd) != 0) return ErrnoError(errno);
  return {};
}

namespace {

// Gives a number from 0 to 9999999999 without leading zeros. The lock is needed because calls from
// several threads share one generator. Two calls may give the same text; exclusive creation of the
// file settles that.
std::string RandomText() {
  static std::mutex mu;
  static std::mt19937_64 rng(std::random_device{}());
  std::lock_guard<std::mutex> lock(mu);
  return std::to_string(rng() % 10000000000ULL);
}

}  // namespace

// Only the first star is replaced: with the random text 42, "log-*.txt" becomes "log-42.txt", and
// "log", having no star, becomes "log42". On success the file is closed and its full path
// returned; removing it is up to the caller.
Result<std::string> CreateTempFile(const std::string& dir, std::string_view pattern, std::string_view data,
                                   bool ownerOnly) {
  const size_t star = pattern.find('*');
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(pattern);
    if (star == std::string_view::npos)
      name += RandomText();
    else
      name.replace(star, 1, RandomText());
    const std::string full = dir + "/" + name;
    Result<NewFile> f = NewFile::Create(full, {.ownerOnly = ownerOnly});
    // Only a taken name leads to another try. An error such as a missing folder would come back on
    // all attempts, so it is returned at once.
    if (f.err.Is(errFileExists)) continue;
    if (!f.ok()) return f.err;
    Error err = f.value.Write(data);
    // Close runs even after a failed write, so the descriptor is released; its error is kept only
    // if the write had none.
    if (Error closed = f.value.Close(); !err) err = closed;
    if (err) {
      (void)RemoveFile(full);
      return err;
    }
    return full;
  }
  return Error::New("cannot create a temporary file");
}

Error RenameOver(const std::string& from, const std::string& to) {
  // An existing target is replaced in one step, so others see either the old file or the new one.
  // Both paths must be on the same file system, or rename fails.
  if (rename(from.c_str(), to.c_str()) != 0) return ErrnoError(errno);
  return {};
}

Result<std::string> CreatePrivateDir(const std::string& dir, std::string_view prefix) {
  std::string name = dir + "/" + std::string(prefix) + "XXXXXX";
  // mkdtemp replaces the six X characters inside `name` itself, so the string then holds the real
  // path. The folder is created with mode 0700.
  if (mkdtemp(name.data()) == nullptr) return ErrnoError(errno);
  return name;
}

// Goes on after a failure and removes what it can, returning the first error met.
Error RemoveTree(const std::string& path) {
  Result<std::vector<DirEntry>> entries = ReadDir(path);
  Error err = entries.err;
  for (const DirEntry& e : entries.value) {
    const std::string full = path + "/" + e.name;
    struct stat st;
    // lstat keeps a link to a folder from counting as a folder: the link is unlinked and the tree
    // it points to stays untouched.
    const bool isDir = lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    Error one = isDir ? RemoveTree(full) : RemoveFile(full);
    if (!err) err = one;
  }
  // After an earlier failure rmdir usually fails too because the folder is not empty; that
  // follow-up error must not hide the cause.
  if (rmdir(path.c_str()) != 0 && !err) err = ErrnoError(errno);
  return err;
}

// ---- Places ------------------------------------------------------------------------

std::string GetEnv(const char* name) {
  // An unset variable and an empty one look the same to callers. SetEnv fits this by treating an
  // empty value as a request to unset.
  const char* v = std::getenv(name);
  return v ? v : "";
}

void SetEnv(const char* name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

std::string TempDir() {
  std::string t = GetEnv("TMPDIR");
  return t.empty() ? "/tmp" : t;
}

std::string HomeDir() { return GetEnv("HOME"); }

Result<std::string> ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return ErrnoError(errno);
  return std::string(buf, static_cast<size_t>(n));
}

Result<std::string> CurrentDir() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return ErrnoError(errno);
  return std::string(buf);
}

std::string AbsPath(std::string_view p) {
  if (path::IsAbs(p)) return path::Clean(p);
  auto cwd = CurrentDir();
  // An empty string is the only sign that the current folder could not be read.
  if (!cwd.ok()) return {};
  return path::Join(cwd.value, p);
}

// ---- Time --------------------------------------------------------------------------

LocalTime ToLocalTime(Clock::time_point t) {
  time_t secs = Clock::to_time_t(t);
  struct tm tm;
  // The _r form fills the caller's own struct, so threads do not overwrite each other's result.
  localtime_r(&secs, &tm);
  // tm_year counts from 1900 and tm_mon from 0. The offset is turned from seconds east of UTC into
  // minutes, so 19800 becomes 330.
  return LocalTime{tm.tm_year + 1900,
                   tm.tm_mon + 1,
                   tm.tm_mday,
                   tm.tm_hour,
                   tm.tm_min,
                   tm.tm_sec,
                   static_cast<int>(tm.tm_gmtoff / 60)};
}

// ---- Processes ---------------------------------------------------------------------

Result<std::string> LookPath(const std::string& program) {
  // A name with a slash is taken as a path and returned unchecked; if it cannot be run, that shows
  // only at the exec.
  if (program.find('/') != std::string::npos) return program;
  const std::string search = GetEnv("PATH");
  size_t start = 0;
  // The <= lets a trailing colon count as an empty entry, which stands for the current folder. For
  // "/bin:" of length 5 the second round starts at 5 and finds an empty name; start then becomes 6
  // and the loop ends.
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    const std::string dir = search.substr(start, end - start);
    start = end + 1;
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    struct stat st;
    // Folders often carry the execute bit as well, so access alone would accept one.
    if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(candidate.c_str(), X_OK) != 0) continue;
    // A match through a relative entry ends the search with an error; it does not move on to a
    // later absolute folder holding the same name.
    if (dir.empty() || dir[0] != '/') {
      return Errorf("exec: %q: cannot run executable found relative to current directory", program);
    }
    return candidate;
  }
  return Errorf("exec: %q: executable file not found in $PATH", program);
}

// Captures standard output only; input and error output go to /dev/null. Whatever was read stays
// in result.output even when result.err is set.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& extraEnv,
                         std::chrono::milliseconds timeout) {
  ProcessResult result;
  Result<std::string> found = LookPath(program);
  if (!found.ok()) {
    result.err = found.err;
    return result;
  }
  const std::string& exe = found.value;
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = MergedEnvironment(extraEnv);
  // These lists are built before the fork: in a process with threads, the child may not allocate
  // until the exec, as another thread could have held the allocator's lock at the fork.
  std::vector<char*> argv = CStrings(argvStrings), envp = CStrings(envStrings);

  int out[2];
  // O_CLOEXEC keeps both ends out of programs started by other threads. The copies dup2 makes in
  // the child lose the flag, so its output survives the exec.
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.err = ErrnoError(errno);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pid_t pid = fork();
  if (pid < 0) {
    result.err = ErrnoError(errno);
    close(out[0]);
    close(out[1]);
    return result;
  }
  if (pid == 0) {
    // Own process group, so the deadline can end everything the child started.
    setpgid(0, 0);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(devnull, 2);
    execve(exe.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice. The parent looks for this 127 below.
    _exit(127);
  }
  // Set on both sides, so the group exists whichever process runs first; killing by group depends
  // on it.
  setpgid(pid, pid);
  // While the parent held the write end, reading would not reach the end of the output.
  close(out[1]);
  bool timedOut = false;
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    struct pollfd p {
      out[0], POLLIN, 0
    };
    // The remaining time is worked out anew each round and capped to what poll accepts. A timeout
    // returns 0 and goes back to the top, where the deadline check decides.
    int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The end comes only when the last holder of the write end is gone. A background process that
    // inherited it therefore keeps the loop running up to the deadline, even after the program
    // itself has ended.
    if (n <= 0) break;
    result.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  // The kill comes before waitpid: until the child is collected its number cannot be given to
  // another process. The minus sign addresses the whole group.
  if (timedOut) kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    result.err = Error::New("context deadline exceeded");
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && result.output.empty()) {
    result.err = Errorf("exec: %q: cannot be started", program);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    result.err = Errorf("exit status %d", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    result.err = Errorf("signal: %s", strsignal(WTERMSIG(status)));
  }
  return result;
}

void StartDetached(const std::string& program, const std::vector<std::string>& args) {
  Result<std::string> exe = LookPath(program);
  if (!exe.ok()) return;
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = CStrings(argvStrings);
  pid_t pid = fork();
  if (pid == 0) {
    // A grandchild, so nobody has to wait for the viewer.
    setsid();
    // execv returns only on failure, and the grandchild then falls through to the same _exit as
    // its parent.
    if (fork() == 0) {
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execv(exe.value.c_str(), argv.data());
    }
    _exit(0);
  }
  // Returns quickly because the middle process exits right after its fork; collecting it leaves no
  // zombie.
  if (pid > 0) waitpid(pid, nullptr, 0);
}

// On Linux a thread's nice value is its own (and its new threads'). Ten steps below the
// process's other threads, they take nearly all of a core they want.
void LowerThreadPriority() {
  const auto self = static_cast<id_t>(gettid());
  // -1 is a valid nice value as well as the failure result, so only errno tells them apart. From
  // nice 0 the thread goes to 10, from 12 to the limit of 19.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, self);
  if (errno == 0) setpriority(PRIO_PROCESS, self, std::min(nice + 10, 19));
}

// ---- Hashing -----------------------------------------------------------------------

Sha256::Sha256() : state_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(state_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

void Sha256::Update(const void* data, size_t n) { EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, n); }

Error Sha256::Unavailable() { return {}; }

// Ends the digest. The context is not set up again afterwards, so one object serves one hash and
// Update must not follow.
std::array<uint8_t, 32> Sha256::Finish() {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), out.data(), &len);
  return out;
}

// ---- HTTPS -------------------------------------------------------------------------

namespace {

// Handed to curl as a raw pointer, so the sink and the string it points to must live until the
// transfer ends.
struct BodySink {
  std::string* body;
  int64_t max;
  bool cut = false;  // the body went on past max
};

// Keeps at most max bytes. Reading stops there: a body that goes on (or never ends)
// is not downloaded only to be refused.
size_t CollectBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t len = size * n;
  // With max 10, 8 bytes held and 5 arriving, room is 2: two bytes are kept and the transfer is
  // cut. A body of exactly max bytes passes, since the cut needs at least one byte more.
  int64_t room = sink->max - static_cast<int64_t>(sink->body->size());
  size_t take = static_cast<size_t>(std::clamp<int64_t>(room, 0, static_cast<int64_t>(len)));
  sink->body->append(data, take);
  if (take == len) return len;
  sink->cut = true;
  return 0;  // curl ends the transfer with a write error
}

}  // namespace

HttpResponse HttpGet(const std::string& url, const std::string& userAgent, const HttpLimits& limits) {
  static std::once_flag init;
  // The global setup must happen once before other curl use, and concurrent first requests wait
  // here for it.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  HttpResponse resp;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    resp.err = Error::New("cannot start the HTTP client");
    return resp;
  }
  BodySink sink{&resp.body, limits.maxBody};
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(limits.maxRedirects));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A download that began over https stays there: a redirect to plain http would let
  // anyone on the way hand over another manifest. WinHTTP refuses the same by default.
  const bool secure = url.rfind("https://", 0) == 0;
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  // Other trusted authorities in the curl tool's own setting (the TLS tests trust their
  // test authority through it); the system's bundle otherwise.
  if (const char* ca = std::getenv("CURL_CA_BUNDLE"); ca != nullptr && *ca != '\0') {
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
  }
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTime.count()));
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // A server that announces a longer body is refused before it sends it.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBody));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl_easy_perform(curl);
  // `cut` tells the size limit apart from other write errors. The part already received is
  // dropped, so an oversized body is not mistaken for a short one.
  if ((rc == CURLE_WRITE_ERROR && sink.cut) || rc == CURLE_FILESIZE_EXCEEDED) {
    resp.body.clear();
    resp.err = Errorf("Get %q: %s", url, bodyTooLarge(limits));
  } else if (rc != CURLE_OK) {
    // curl does not fill the buffer for all failures, hence the general text as a fallback.
    resp.err = Errorf("Get %q: %s", url, errbuf[0] ? errbuf : curl_easy_strerror(rc));
  } else {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A status such as 404 is not an error here; `err` stays empty and the caller has to look at
    // the status.
    resp.status = static_cast<int>(status);
  }
  curl_easy_cleanup(curl);
  return resp;
}

// ---- Console -----------------------------------------------------------------------

void RestrictLibrarySearch() {
  // Shared libraries come from the system's loader paths alone.
}

void EnsureConsole() {
  // A POSIX program inherits its terminal or redirections; there is nothing to attach.
}

// ---- Desktop -----------------------------------------------------------------------

std::optional<uint32_t> FileAttributes(const std::string&) { return std::nullopt; }

bool IsElevated() { return geteuid() == 0; }

Error CopyFileToClipboard(const std::string& path, std::chrono::milliseconds timeout) {
  std::string quoted = "'";
  // Inside single quotes only the quote itself is special to the shell, so each one closes the
  // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // Both tools stay in the background to serve the clipboard, so their output must not
  // hold our pipe open; the path is quoted so no shell word in it counts.
  if (!GetEnv("WAYLAND_DISPLAY").empty() && LookPath("wl-copy").ok()) {
    return RunProcess("sh", {"-c", "wl-copy < " + quoted + " >/dev/null 2>&1"}, {}, timeout).err;
  }
  // Also reached when a Wayland display is set but wl-copy is missing, as a session can offer both
  // displays.
  if (!GetEnv("DISPLAY").empty() && LookPath("xclip").ok()) {
    return RunProcess("sh", {"-c", "xclip -selection clipboard -i " + quoted + " >/dev/null 2>&1"}, {}, timeout).err;
  }
  return Error::New("no desktop clipboard is available (no display, or neither wl-copy nor xclip is installed)");
}

// r.err is not passed on: a cancelled dialog, a timeout or a missing tool shows only in the lines
// returned.
std::vector<std::string> PickProgramFile(const std::string& exe, std::chrono::milliseconds timeout) {
  const std::string title = "Select " + exe + " in your Velmar folder";
  ProcessResult r;
  if (!FindProgram("zenity").empty()) {
    r = RunProcess("zenity",
                   {"--file-selection", "--title=" + title, "--file-filter=Velmar (" + exe + ") | " + exe,
                    "--file-filter=Programs (*.exe) | *.exe"},
                   {}, timeout);
  } else if (!FindProgram("kdialog").empty()) {
    // The filter order is the reverse of zenity's: kdialog wants the pattern before the bar and
    // the label after it. The "." is the folder the dialog starts in.
    r = RunProcess("kdialog",
                   {"--title", title, "--getopenfilename", ".", exe + "|Velmar (" + exe + ")\n*.exe|Programs (*.exe)"},
                   {}, timeout);
  }
  return Split(r.output, '\n');
}

void OpenTextFile(const std::string& path) {
  if (GetEnv("DISPLAY").empty() && GetEnv("WAYLAND_DISPLAY").empty()) return;
  StartDetached("xdg-open", {path});
}

}  // namespace velmar::platform
