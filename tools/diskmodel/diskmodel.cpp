// diskmodel: a read-only FUSE mirror of a folder that serves every read at the pace of
// a modelled disk (a hard disk, a SATA SSD, or none), logs each read, and can fail or
// stall chosen byte ranges. The benchmarks measure the checker on a cold disk with it;
// the tests use it to meet read errors and reads that hang.
//
//   diskmodel [options] SOURCE MOUNTPOINT      (returns once the mirror serves reads)
//   umount MOUNTPOINT  (or fusermount3 -u)     (the daemon then ends)
#define FUSE_USE_VERSION 314
#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: diskmodel [options] SOURCE MOUNTPOINT\n"
    "Mirrors the folder SOURCE read-only at MOUNTPOINT and serves reads as a modelled disk.\n"
    "  --disk=hdd|ssd|none   hdd: one request at a time in the order the kernel sent them, a seek\n"
    "                        for every read that does not continue the previous one;\n"
    "                        ssd: a cost per request, QUEUE requests in flight, one shared rate;\n"
    "                        none: no charge (default hdd)\n"
    "  --rate=MB/s           transfer rate in 10^6 bytes a second (hdd 160, ssd 550)\n"
    "  --seek-ms=MS          the hard disk's seek (12)\n"
    "  --request-ms=MS       the SSD's cost of a request, overlapped across the queue (0.1)\n"
    "  --queue=N             the SSD's requests in flight (32)\n"
    "  --read-ahead-kb=KB    the mount's kernel read-ahead (1024)\n"
    "  --log=FILE            one line per read: arrival and completion (s since mount), offset,\n"
    "                        size, 1 if it did not continue the previous read, ok|EIO, path\n"
    "  --fail=PATH:OFFSET:LENGTH          reads touching the range fail with EIO (repeatable)\n"
    "  --stall=PATH:OFFSET:LENGTH:SECONDS reads touching the range take SECONDS longer (repeatable)\n"
    "PATH is relative to SOURCE, with '/' between folders.\n";

enum class DiskKind { kHardDisk, kSolidState, kNone };

struct DiskModel {
  DiskKind kind = DiskKind::kHardDisk;
  double bytesPerSecond = 0;  // 0: the kind's default
  double seekSeconds = 0.012;
  double requestSeconds = 0.0001;
  int queueDepth = 32;
};

struct ByteRange {
  std::string path;
  int64_t offset = 0, length = 0;
  double seconds = 0;  // stalls only

  bool touches(std::string_view file, int64_t from, int64_t size) const {
    return file == path && from < offset + length && offset < from + size;
  }
};

struct Options {
  DiskModel model;
  std::string source, mountpoint, logPath;
  int readAheadKb = 1024;
  std::vector<ByteRange> fails, stalls;
};

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void sleepUntil(double deadline) {
  timespec at{};
  at.tv_sec = static_cast<time_t>(deadline);
  at.tv_nsec = static_cast<long>((deadline - static_cast<double>(at.tv_sec)) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

// The disk's clock. A hard disk serves one request after the other (the mirror runs
// single-threaded for it, so requests arrive here in the kernel's order); an SSD takes
// up to queueDepth requests at once, overlaps their per-request cost and shares one
// transfer rate among them.
//
// The single thread of the hard disk learns of the next request only after it has
// answered the one before, so the moment it reads a request is late by its own
// turnaround. A disk with a queue would not have stood idle meanwhile: when a request
// was already waiting as the disk got free, its arrival counts as that moment.
class Disk {
 public:
  explicit Disk(const DiskModel& model) : model_(model) {}

  // Waits until a read of size bytes at offset of the file ino would be done on the
  // modelled disk, extraSeconds later for a stalled range. Returns whether the read did
  // not continue the previous one (a seek on a hard disk). The charge counts from the
  // request's arrival, so that the real read before it is absorbed.
  bool serve(ino_t ino, int64_t offset, int64_t size, double extraSeconds, double arrival) {
    std::unique_lock lock(mutex_);
    if (queuedAt_ >= 0) arrival = std::min(arrival, queuedAt_);
    queuedAt_ = -1;
    bool jumped = ino != lastIno_ || offset != lastEnd_;
    lastIno_ = ino;
    lastEnd_ = offset + size;
    double transfer = model_.bytesPerSecond > 0 ? static_cast<double>(size) / model_.bytesPerSecond : 0;
    double done = arrival;
    switch (model_.kind) {
      case DiskKind::kHardDisk:
        done = std::max(arrival, freeAt_) + (jumped ? model_.seekSeconds : 0) + transfer + extraSeconds;
        freeAt_ = done;
        break;
      case DiskKind::kSolidState: {
        double start = arrival;
        if (inFlight_ >= model_.queueDepth) {
          slotFree_.wait(lock, [&] { return inFlight_ < model_.queueDepth; });
          start = monotonicSeconds();
        }
        ++inFlight_;
        freeAt_ = std::max(start + model_.requestSeconds, freeAt_) + transfer;
        done = freeAt_ + extraSeconds;
        break;
      }
      case DiskKind::kNone:
        done = arrival + extraSeconds;
        break;
    }
    lock.unlock();
    sleepUntil(done);
    if (model_.kind == DiskKind::kHardDisk && requestWaiting()) queuedAt_ = done;
    if (model_.kind == DiskKind::kSolidState) {
      lock.lock();
      --inFlight_;
      lock.unlock();
      slotFree_.notify_one();
    }
    return jumped;
  }

  // The device the kernel sends requests through, to see whether one is waiting.
  void watch(int fuseFd) { fuseFd_ = fuseFd; }

 private:
  bool requestWaiting() const {
    pollfd p{fuseFd_, POLLIN, 0};
    return fuseFd_ >= 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
  }

  DiskModel model_;
  std::mutex mutex_;
  std::condition_variable slotFree_;
  int inFlight_ = 0;
  double freeAt_ = 0;  // hdd: when the current request ends; ssd: when the transfer path is free
  ino_t lastIno_ = 0;
  int64_t lastEnd_ = -1;
  int fuseFd_ = -1;
  double queuedAt_ = -1;  // hdd: the next request was waiting when the disk got free at this moment
};

struct Mirror {
  Options options;
  Disk disk;
  FILE* log = nullptr;
  std::mutex logMutex;
  double mountedAt = monotonicSeconds();

  explicit Mirror(const Options& o) : options(o), disk(o.model) {}

  std::string sourcePath(const char* path) const { return options.source + path; }

  double extraSeconds(std::string_view file, int64_t offset, int64_t size) const {
    double seconds = 0;
    for (const ByteRange& r : options.stalls) {
      if (r.touches(file, offset, size)) seconds += r.seconds;
    }
    return seconds;
  }

  bool fails(std::string_view file, int64_t offset, int64_t size) const {
    return std::any_of(options.fails.begin(), options.fails.end(),
                       [&](const ByteRange& r) { return r.touches(file, offset, size); });
  }

  void record(double arrival, int64_t offset, int64_t size, bool jumped, bool ok, const std::string& path) {
    if (log == nullptr) return;
    std::lock_guard lock(logMutex);
    std::fprintf(log, "%.6f %.6f %lld %lld %d %s %s\n", arrival - mountedAt, monotonicSeconds() - mountedAt,
                 static_cast<long long>(offset), static_cast<long long>(size), jumped ? 1 : 0, ok ? "ok" : "EIO",
                 path.c_str());
    std::fflush(log);
  }
};

Mirror* mirror() { return static_cast<Mirror*>(fuse_get_context()->private_data); }

void* mirrorInit(fuse_conn_info* conn, fuse_config* cfg) {
  // A read-only mirror of a folder nobody changes meanwhile: the page cache stays valid
  // across opens, as it does on a real file system; a fresh mount starts cold.
  cfg->kernel_cache = 1;
  cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = 3600;
  cfg->use_ino = 1;
  // Enough read-ahead requests in the kernel's background queue to fill an SSD's queue.
  conn->max_background = 64;
  conn->congestion_threshold = 48;
  return fuse_get_context()->private_data;
}

int mirrorGetattr(const char* path, struct stat* st, fuse_file_info* /*fi*/) {
  return lstat(mirror()->sourcePath(path).c_str(), st) == 0 ? 0 : -errno;
}

int mirrorReadlink(const char* path, char* buf, size_t size) {
  ssize_t n = readlink(mirror()->sourcePath(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int mirrorReaddir(const char* path, void* buf, fuse_fill_dir_t filler, off_t /*offset*/, fuse_file_info* /*fi*/,
                  fuse_readdir_flags /*flags*/) {
  DIR* dir = opendir(mirror()->sourcePath(path).c_str());
  if (dir == nullptr) return -errno;
  while (dirent* entry = readdir(dir)) {
    if (filler(buf, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  closedir(dir);
  return 0;
}

int mirrorOpen(const char* path, fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  int fd = open(mirror()->sourcePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  fi->keep_cache = 1;
  return 0;
}

int mirrorRead(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  Mirror* m = mirror();
  auto fd = static_cast<int>(fi->fh);
  std::string file = path + 1;  // relative, as --fail and --stall name it
  double arrival = monotonicSeconds();
  // The real read first: the modelled deadline, counted from the arrival, absorbs it.
  ssize_t n = pread(fd, buf, size, offset);
  int error = n < 0 ? errno : 0;
  struct stat st {};
  fstat(fd, &st);
  auto charged = static_cast<int64_t>(n > 0 ? n : static_cast<ssize_t>(size));
  bool jumped = m->disk.serve(st.st_ino, offset, charged, m->extraSeconds(file, offset, charged), arrival);
  bool failed = error != 0 || m->fails(file, offset, static_cast<int64_t>(size));
  m->record(arrival, offset, static_cast<int64_t>(size), jumped, !failed, file);
  if (failed) return error != 0 ? -error : -EIO;
  return static_cast<int>(n);
}

int mirrorRelease(const char* /*path*/, fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  return 0;
}

int mirrorStatfs(const char* /*path*/, struct statvfs* st) {
  return statvfs(mirror()->options.source.c_str(), st) == 0 ? 0 : -errno;
}

bool parseNumber(std::string_view text, double* value) {
  std::string s(text);
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(s.c_str(), &end);
  return !s.empty() && errno == 0 && end == s.c_str() + s.size() && *value >= 0;
}

// PATH:OFFSET:LENGTH[:SECONDS], split from the right so that a path may hold ':'.
bool parseRange(std::string_view text, bool withSeconds, ByteRange* range) {
  double numbers[3] = {0, 0, 0};
  int count = withSeconds ? 3 : 2;
  for (int i = count - 1; i >= 0; --i) {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || !parseNumber(text.substr(colon + 1), &numbers[i])) return false;
    text = text.substr(0, colon);
  }
  range->path = std::string(text);
  range->offset = static_cast<int64_t>(numbers[0]);
  range->length = static_cast<int64_t>(numbers[1]);
  range->seconds = numbers[2];
  return !range->path.empty() && range->length > 0;
}

bool parseOption(std::string_view arg, Options* o) {
  size_t eq = arg.find('=');
  if (arg.substr(0, 2) != "--" || eq == std::string_view::npos) return false;
  std::string_view name = arg.substr(2, eq - 2), value = arg.substr(eq + 1);
  double number = 0;
  if (name == "disk") {
    if (value == "hdd") {
      o->model.kind = DiskKind::kHardDisk;
    } else if (value == "ssd") {
      o->model.kind = DiskKind::kSolidState;
    } else if (value == "none") {
      o->model.kind = DiskKind::kNone;
    } else {
      return false;
    }
    return true;
  }
  if (name == "log") {
    o->logPath = std::string(value);
    return !value.empty();
  }
  if (name == "fail" || name == "stall") {
    ByteRange range;
    if (!parseRange(value, name == "stall", &range)) return false;
    (name == "fail" ? o->fails : o->stalls).push_back(range);
    return true;
  }
  if (!parseNumber(value, &number)) return false;
  if (name == "rate") {
    o->model.bytesPerSecond = number * 1e6;
  } else if (name == "seek-ms") {
    o->model.seekSeconds = number / 1000;
  } else if (name == "request-ms") {
    o->model.requestSeconds = number / 1000;
  } else if (name == "queue" && number >= 1) {
    o->model.queueDepth = static_cast<int>(number);
  } else if (name == "read-ahead-kb") {
    o->readAheadKb = static_cast<int>(number);
  } else {
    return false;
  }
  return true;
}

bool parseOptions(int argc, char** argv, Options* o) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, 2) == "--") {
      if (!parseOption(arg, o)) {
        std::fprintf(stderr, "diskmodel: bad option %s\n", argv[i]);
        return false;
      }
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 2) return false;
  if (o->model.bytesPerSecond == 0) o->model.bytesPerSecond = o->model.kind == DiskKind::kSolidState ? 550e6 : 160e6;
  if (o->model.kind == DiskKind::kNone) o->model.bytesPerSecond = 0;
  char resolved[PATH_MAX];
  if (realpath(paths[0].c_str(), resolved) == nullptr) {
    std::fprintf(stderr, "diskmodel: %s: %s\n", paths[0].c_str(), std::strerror(errno));
    return false;
  }
  o->source = resolved;
  o->mountpoint = paths[1];
  return true;
}

// The mount's read-ahead, set after the kernel's first request to the mirror (which
// would otherwise lower it to its own default) and read back.
bool setReadAhead(const std::string& mountpoint, int kb) {
  struct stat st {};
  if (stat(mountpoint.c_str(), &st) != 0) {
    std::fprintf(stderr, "diskmodel: the mount does not answer: %s\n", std::strerror(errno));
    return false;
  }
  std::string knob =
      "/sys/class/bdi/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + "/read_ahead_kb";
  FILE* f = std::fopen(knob.c_str(), "r+");
  int now = -1;
  if (f != nullptr) {
    std::fprintf(f, "%d\n", kb);
    std::fflush(f);
    std::rewind(f);
    if (std::fscanf(f, "%d", &now) != 1) now = -1;
    std::fclose(f);
  }
  if (now != kb) {
    std::fprintf(stderr, "diskmodel: cannot set %s to %d (needs root)\n", knob.c_str(), kb);
    return false;
  }
  return true;
}

// The mirror's own process: serves requests until the mount goes away.
int serve(fuse* f, Mirror* m) {
  setsid();
  if (chdir("/") != 0) return 1;
  // Standard error stays: a caller that waits for the end of its output must not
  // capture it through a pipe.
  int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  if (null > STDERR_FILENO) close(null);
  fuse_session* se = fuse_get_session(f);
  fuse_set_signal_handlers(se);
  m->disk.watch(fuse_session_fd(se));
  int result = 0;
  if (m->options.model.kind == DiskKind::kHardDisk) {
    result = fuse_loop(f);
  } else {
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, m->options.model.queueDepth + 8);
    fuse_loop_cfg_set_idle_threads(config, m->options.model.queueDepth + 8);
    result = fuse_loop_mt(f, config);
    fuse_loop_cfg_destroy(config);
  }
  fuse_remove_signal_handlers(se);
  fuse_unmount(f);
  fuse_destroy(f);
  if (m->log != nullptr) std::fclose(m->log);
  return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  static Mirror m(options);
  if (!options.logPath.empty()) {
    m.log = std::fopen(options.logPath.c_str(), "w");
    if (m.log == nullptr) {
      std::fprintf(stderr, "diskmodel: %s: %s\n", options.logPath.c_str(), std::strerror(errno));
      return 1;
    }
    std::fflush(m.log);
  }

  fuse_operations ops{};
  ops.init = mirrorInit;
  ops.getattr = mirrorGetattr;
  ops.readlink = mirrorReadlink;
  ops.readdir = mirrorReaddir;
  ops.open = mirrorOpen;
  ops.read = mirrorRead;
  ops.release = mirrorRelease;
  ops.statfs = mirrorStatfs;
  std::string mountOptions = "ro,default_permissions,fsname=diskmodel,subtype=diskmodel";
  if (getuid() == 0) mountOptions += ",allow_other";
  std::vector<std::string> words = {"diskmodel", "-o", mountOptions};
  std::vector<char*> fuseArgv;
  for (std::string& w : words) fuseArgv.push_back(w.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fuseArgv.size()), fuseArgv.data());
  fuse* f = fuse_new(&args, &ops, sizeof(ops), &m);
  if (f == nullptr || fuse_mount(f, options.mountpoint.c_str()) != 0) {
    std::fprintf(stderr, "diskmodel: cannot mount at %s\n", options.mountpoint.c_str());
    return 1;
  }
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) {
    fuse_unmount(f);
    return 1;
  }
  if (child == 0) _exit(serve(f, &m));
  // The caller may read through the mount once this returns.
  if (!setReadAhead(options.mountpoint, options.readAheadKb)) {
    fuse_unmount(f);
    waitpid(child, nullptr, 0);
    return 1;
  }
  return 0;
}
