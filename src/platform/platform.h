// The operating system behind one interface, with one implementation per OS:
// platform_posix.cpp and platform_windows.cpp. Nothing outside this folder includes
// an OS header. Paths are UTF-8 everywhere; the Windows side converts them to UTF-16
// so non-ASCII folder names work whatever the ANSI code page is.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"
#include "util/path.h"

namespace velmar::platform {

inline constexpr bool kWindows = path::kWindowsPaths;
inline constexpr char kPathSeparator = path::kSeparator;

using Clock = std::chrono::system_clock;

// ---- Files and folders -------------------------------------------------------------

enum class FileType { kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
  FileType type = FileType::kOther;
  int64_t size = 0;
  Clock::time_point modified;
};

// Information about a path; Lstat does not follow a final symbolic link.
Result<FileInfo> Stat(const std::string& path);
Result<FileInfo> Lstat(const std::string& path);

struct DirEntry {
  std::string name;
  FileType type = FileType::kOther;  // as the listing reports it, links not followed
  // A regular file's size when the listing has it at hand (Windows lists it; POSIX reads
  // it relative to the open folder, which spares a walk of the full path); empty when
  // it could not be had that way.
  std::optional<int64_t> size;
};

// The entries of a folder (without "." and ".."), sorted by the bytes of their names.
// When listing breaks off, the entries read so far come back beside the error.
Result<std::vector<DirEntry>> ReadDir(const std::string& path);

// Failures of file operations that change what a player is told; tested with Error::Is.
// Their own text is empty: an error of either kind reads as the system's message.
// The disk did not give the data back (an input/output error, a bad sector): a failing
// disk, not a busy file.
inline const Error errDiskFailing = Error::New("");
// Another program holds the file or a lock on it, or access to it is denied.
inline const Error errFileBlocked = Error::New("");

// File::Open's refusals.
inline const Error errNotRegularFile = Error::New("not a regular file");
inline const Error errLinkOutside = Error::New("a link to outside the game folder");
// RemoveFile on a name that leads to another file (a link the system opened through).
inline const Error errNameLeadsElsewhere = Error::New("the name is a link to another file; it was left in place");

// What a line about a failed read ends with: where to look for the cause. Empty when the
// system's message says all there is.
inline std::string_view ReadErrorAdvice(const Error& err) {
  if (err.Is(errDiskFailing)) {
    return " (the disk may be failing - copy the client folder to another disk, or have this disk checked)";
  }
  if (err.Is(errFileBlocked)) return " (is the game running, or is the file blocked?)";
  return {};
}

// A file opened for reading.
class File {
 public:
  // Opens a regular file. Opening never waits: a FIFO or a device under the name does not
  // hold it up, and whatever is not a regular file (a folder included) is refused with
  // errNotRegularFile without being read. With `folder`, the file must lie inside that
  // folder once every link on the way is resolved (a link that stays inside is fine);
  // one that leads out of it is refused with errLinkOutside, and nothing behind it is
  // read. Without `folder` the path is one the user named, and links are followed.
  static Result<File> Open(const std::string& path, const std::string& folder = {});

  File() = default;
  File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }

  bool IsOpen() const { return handle_ != kClosed; }
  Result<int64_t> Size() const;
  // Reads up to n bytes from the current position; 0 at the end of the file.
  Result<size_t> Read(char* buf, size_t n);
  // Reads exactly n bytes at offset without moving a shared position; a short read
  // is the error "unexpected end of file".
  Error ReadAt(char* buf, size_t n, int64_t offset) const;
  // Tells the system that the file will be read front to back, so that it reads ahead
  // further and keeps less behind; only a hint, which may not take.
  void AdviseSequential();
  void Close();

 private:
  static constexpr intptr_t kClosed = -1;  // a file descriptor or a HANDLE otherwise
  intptr_t handle_ = kClosed;
};

// Whether the disk that holds `path` pays for a seek (a hard disk) or not (an SSD);
// empty when the system does not tell.
std::optional<bool> DiskSeeks(const std::string& path);

// Creates or truncates the file and writes data to it. Only for paths the user named;
// a file in a folder that others can write to is made with NewFile.
Error WriteFile(const std::string& path, std::string_view data);
// Removes the name alone: a link under it goes, never what it points at, and a folder
// stays. Where the system can only open through a link (Wine), the link is left in place
// (errNameLeadsElsewhere).
Error RemoveFile(const std::string& path);

// What NewFile::Create fails with when the name is already taken.
extern const Error errFileExists;

// A plain file that this process has just created, open for writing. Creating never
// follows a link and never opens what is already there: a name taken by anything, a
// link to nowhere included, fails with errFileExists. Whatever another program or user
// left in a shared folder can so never redirect the write.
class NewFile {
 public:
  struct Options {
    bool ownerOnly = false;  // rights for the owner alone (POSIX; Windows inherits the folder's)
    // Closing removes the file: by handle on Windows; on POSIX the name is unlinked
    // only while it still names the file this object created.
    bool removeOnClose = false;
  };
  static Result<NewFile> Create(const std::string& path, Options options);

  NewFile() = default;
  NewFile(NewFile&& other) noexcept
      : handle_(std::exchange(other.handle_, kClosed)),
        path_(std::move(other.path_)),
        removeOnClose_(other.removeOnClose_) {}
  NewFile& operator=(NewFile&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kClosed);
      path_ = std::move(other.path_);
      removeOnClose_ = other.removeOnClose_;
    }
    return *this;
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { Close(); }

  Error Write(std::string_view data);
  Error Close();

 private:
  static constexpr intptr_t kClosed = -1;  // a file descriptor or a HANDLE otherwise
  intptr_t handle_ = kClosed;
  std::string path_;
  bool removeOnClose_ = false;
};

// Creates a new file in `dir` whose name is `pattern` with its "*" replaced by a random
// string, with rights for the owner alone (or, unless `ownerOnly`, the rights a new file
// gets), and writes `data` into it; returns its full path.
Result<std::string> CreateTempFile(const std::string& dir, std::string_view pattern, std::string_view data = {},
                                   bool ownerOnly = true);

// Renames `from` to `to` in one step, replacing what stands under `to`: a file, or a
// link itself, never the file a link points at (POSIX rename; MoveFileExW replacing an
// existing name on Windows). Both names must be on the same volume.
Error RenameOver(const std::string& from, const std::string& to);

// Creates a new folder in `dir` named `prefix` followed by a random string, with rights
// for the owner alone; an existing folder is never taken over. Returns its full path.
Result<std::string> CreatePrivateDir(const std::string& dir, std::string_view prefix);
// Removes a folder and everything in it; links inside are removed, never followed.
Error RemoveTree(const std::string& path);

// ---- Places ------------------------------------------------------------------------

std::string GetEnv(const char* name);
// Sets a variable of this process's environment, which child processes inherit; an
// empty value removes the variable.
void SetEnv(const char* name, const std::string& value);
std::string TempDir();
// The user's home folder (USERPROFILE on Windows, HOME elsewhere); empty when unknown.
std::string HomeDir();
Result<std::string> ExecutablePath();
Result<std::string> CurrentDir();
// `p` made absolute as the system reads it, then cleaned unless it is a "\\?\" or
// "\\.\" path; empty when that fails. On Windows that is GetFullPathNameW's reading: a
// rooted path ("\Games") takes the current drive, a drive-relative one ("D:foo") that
// drive's current folder, UNC and "\\?\" paths keep their form. Elsewhere a relative
// path is put after the working folder.
std::string AbsPath(std::string_view p);

// ---- Time --------------------------------------------------------------------------

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int utcOffsetMinutes = 0;
};
LocalTime ToLocalTime(Clock::time_point t);

// ---- Processes ---------------------------------------------------------------------

struct ProcessResult {
  std::string output;  // everything the child wrote to its standard output
  Error err;           // start failure, "exit status N", or "context deadline exceeded"
};

// The program's full path through the folders of PATH only. As Go's exec.LookPath
// does, a program found through an empty or relative entry (the working folder) is
// refused, not started; on Windows ".exe" is added to a name without extension.
Result<std::string> LookPath(const std::string& program);
// A program on the search path (with ".exe" on Windows); empty when it is not there.
inline std::string FindProgram(const std::string& name) { return LookPath(name).value; }

// Runs a program found through the search path, with the caller's environment plus
// `extraEnv` (replacing variables of the same name), a hidden window, standard error
// discarded and standard input empty. At the deadline the child and everything it
// started are ended.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& extraEnv,
                         std::chrono::milliseconds timeout);

// Starts a program through the search path and does not wait for it.
void StartDetached(const std::string& program, const std::vector<std::string>& args);

// Puts the calling thread below the process's other threads, so that where the cores
// are short those run first; where the system refuses, the thread keeps its priority.
// Threads it starts later are not lowered on every system: lower each one.
void LowerThreadPriority();

// ---- Hashing -----------------------------------------------------------------------

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  // Why hashing cannot work on this system (a missing system library); none normally.
  static Error Unavailable();
  void Update(const void* data, size_t n);
  std::array<uint8_t, 32> Finish();

 private:
  void* state_;
};

// ---- HTTPS -------------------------------------------------------------------------

struct HttpLimits {
  std::chrono::milliseconds totalTime{180000};
  int64_t maxBody = 536870912;
  int maxRedirects = 10;
};

struct HttpResponse {
  int status = 0;
  std::string body;  // at most maxBody bytes; a longer body is an error
  Error err;         // transport failure in the client's own words
};

// Why a body longer than the limit was refused: a cut body would pass for a whole one.
inline std::string bodyTooLarge(const HttpLimits& limits) {
  return "the response is larger than the limit of " + std::to_string(limits.maxBody) + " bytes";
}

// GET with certificate and host-name checks on; follows redirects.
HttpResponse HttpGet(const std::string& url, const std::string& userAgent, const HttpLimits& limits);

// ---- Start-up ----------------------------------------------------------------------

// Lets the process load DLLs from the Windows system folder only, not from the
// program's folder or the working folder, where others may have put any DLL. Called
// first thing, before anything loads one; nothing to do elsewhere.
void RestrictLibrarySearch();

// ---- Console -----------------------------------------------------------------------

// Gives a program without a console one (the parent's, else a new one) and points the
// standard streams at it. Output already redirected to a file or pipe stays there.
void EnsureConsole();

// ---- Desktop -----------------------------------------------------------------------

// File attribute bits as Windows reports them; none where the system has no such bits
// or the query fails.
std::optional<uint32_t> FileAttributes(const std::string& path);

// Whether the process runs with administrator rights.
bool IsElevated();

// Puts a text file's content on the clipboard: on Windows with PowerShell's
// Set-Clipboard, run by runPS with the file's path in CHK_FILE; elsewhere with the
// desktop's tool (wl-copy, else xclip). None when the copy ran to its end within
// `timeout`; otherwise the runner's or the tool's error, or, outside Windows, an error
// when there is no display or no tool.
Error CopyFileToClipboard(const std::string& path, std::chrono::milliseconds timeout);

// Lets the person pick the program `exe` of their game folder with a file-open dialog
// titled "Select <exe> in your Velmar folder" that offers that name and all programs: on
// Windows the standard dialog, shown in front of every window by a PowerShell script run
// by runPS with `exe` in CHK_EXE; elsewhere zenity, else kdialog. Returns what the dialog
// printed, a line each, the chosen file's path among them: nothing when the person
// cancelled, `timeout` ran out or there is no dialog. Failures are not reported.
std::vector<std::string> PickProgramFile(const std::string& exe, std::chrono::milliseconds timeout);

// Opens a text file in the system's viewer (Notepad on Windows, the desktop's default
// application elsewhere) without waiting; failures are ignored.
void OpenTextFile(const std::string& path);

}  // namespace velmar::platform
