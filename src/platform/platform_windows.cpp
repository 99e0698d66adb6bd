// Windows implementation of the platform layer. Only wide-character APIs are used;
// text crosses the boundary as UTF-8 through wide_windows.h.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/command_line_windows.h"
#include "platform/handles_windows.h"
#include "platform/platform.h"
#include "platform/powershell.h"
#include "platform/system_dlls_windows.h"
#include "platform/wide_windows.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar::platform {
namespace {

// ---- Helpers -----------------------------------------------------------------------

bool EndsWithSeparator(std::string_view path) { return !path.empty() && (path.back() == '\\' || path.back() == '/'); }

std::string JoinName(const std::string& dir, std::string_view name) {
  return EndsWithSeparator(dir) ? dir + std::string(name) : dir + "\\" + std::string(name);
}

// Windows file times count 100-nanosecond ticks since 1601-01-01 UTC.
constexpr int64_t kUnixEpochTicks = 116444736000000000;
using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;

Clock::time_point FromFileTime(FILETIME ft) {
  const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(Ticks(ticks - kUnixEpochTicks)));
}

FILETIME ToFileTime(Clock::time_point t) {
  const int64_t ticks = std::chrono::duration_cast<Ticks>(t.time_since_epoch()).count() + kUnixEpochTicks;
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

int64_t FileTimeTicks(FILETIME ft) { return (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

// Symbolic links and junctions count as links; other reparse points (cloud
// placeholders, deduplicated files) are ordinary files and folders.
bool IsLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

FileType TypeOf(DWORD attributes, DWORD reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(reparseTag)) return FileType::kSymlink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileType::kDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileType::kOther;
  return FileType::kRegular;
}

DWORD ReparseTagOf(const std::wstring& path) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(path.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return fd.dwReserved0;
}

// Attributes, size and time of the link target, through a handle on it.
Result<FileInfo> StatThroughHandle(const std::wstring& path) {
  OwnedHandle h(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return LastError();
  BY_HANDLE_FILE_INFORMATION bhi;
  if (!GetFileInformationByHandle(h.get(), &bhi)) return LastError();
  FileInfo info;
  info.type = TypeOf(bhi.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT, 0);
  info.size = (static_cast<int64_t>(bhi.nFileSizeHigh) << 32) | bhi.nFileSizeLow;
  info.modified = FromFileTime(bhi.ftLastWriteTime);
  return info;
}

Result<FileInfo> StatPath(const std::string& path, bool followLinks) {
  const std::wstring w = Widen(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return LastError();
  const DWORD tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ReparseTagOf(w) : 0;
  if (followLinks && TypeOf(data.dwFileAttributes, tag) == FileType::kSymlink) return StatThroughHandle(w);
  FileInfo info;
  info.type = TypeOf(data.dwFileAttributes, tag);
  info.size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.modified = FromFileTime(data.ftLastWriteTime);
  return info;
}

// A Win32 call moves at most this many bytes at once.
constexpr size_t kMaxChunk = 1u << 30;

// The file classes of platform.h keep their HANDLE as an integer, so that the header
// stays free of windows.h.
HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }  // NOLINT(performance-no-int-to-ptr)

}  // namespace

// ---- Files and folders -------------------------------------------------------------

Result<FileInfo> Stat(const std::string& path) { return StatPath(path, true); }

Result<FileInfo> Lstat(const std::string& path) { return StatPath(path, false); }

Result<std::vector<DirEntry>> ReadDir(const std::string& path) {
  const std::wstring pattern = Widen(JoinName(path, "*"));
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // The root of an empty drive lists nothing at all, not even "." and "..".
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    if (code == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return std::vector<DirEntry>{};
    }
    return SystemError(code);
  }
  std::vector<DirEntry> entries;
  Error err;
  do {
    std::wstring_view name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    DirEntry e{Narrow(name), TypeOf(fd.dwFileAttributes, fd.dwReserved0), std::nullopt};
    if (e.type == FileType::kRegular) e.size = (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    entries.push_back(std::move(e));
  } while (FindNextFileW(h, &fd));
  if (const DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES) err = SystemError(code);
  FindClose(h);
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return {std::move(entries), err};
}

namespace {

// The path a handle leads to with every link and junction resolved; empty when the
// system cannot tell.
std::wstring FinalPath(HANDLE h) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);
  }
}

bool IsWithin(const std::wstring& real, std::wstring folder) {
  if (real.empty() || folder.empty()) return false;
  if (folder.back() != L'\\') folder += L'\\';
  return real.size() > folder.size() &&
         CompareStringOrdinal(real.data(), static_cast<int>(folder.size()), folder.data(),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// Checks an opened handle: a file on a disk (not a console, pipe or other device), not
// a folder, and inside `folder` once links and junctions are resolved. Nothing has been
// read through the handle yet, so a refused file gives nothing away.
Error CheckOpened(HANDLE h, const std::string& folder) {
  if (GetFileType(h) != FILE_TYPE_DISK) return errNotRegularFile;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return LastError();
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return errNotRegularFile;
  if (folder.empty()) return {};
  OwnedHandle root(CreateFileW(Widen(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!root.valid()) return LastError();
  if (!IsWithin(FinalPath(h), FinalPath(root.get()))) return errLinkOutside;
  return {};
}

}  // namespace

Result<File> File::Open(const std::string& path, const std::string& folder) {
  // Links are followed by the opening itself (an online-only cloud file is fetched as
  // any program's opening fetches it) and judged by where the handle ended up. A folder
  // opens too, so that it is refused as what it is rather than as access denied.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  File f;
  f.handle_ = reinterpret_cast<intptr_t>(h);
  if (Error err = CheckOpened(h, folder)) return err;
  return f;
}

void File::AdviseSequential() {
  if (!IsOpen()) return;
  // The hint is a flag of the open; a second handle to the same file carries it.
  const HANDLE again = ReOpenFile(AsHandle(handle_), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_FLAG_SEQUENTIAL_SCAN);
  if (again == INVALID_HANDLE_VALUE) return;
  CloseHandle(AsHandle(handle_));
  handle_ = reinterpret_cast<intptr_t>(again);
}

std::optional<bool> DiskSeeks(const std::string& path) {
  // The volume that holds the path, opened without any access right: asking a volume
  // for its disk's properties needs none, and so no administrator.
  wchar_t mountPoint[MAX_PATH + 1], volume[MAX_PATH + 1];
  if (!GetVolumePathNameW(Widen(path).c_str(), mountPoint, MAX_PATH) ||
      !GetVolumeNameForVolumeMountPointW(mountPoint, volume, MAX_PATH)) {
    return std::nullopt;
  }
  std::wstring device(volume);
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  const OwnedHandle h(
      CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) return std::nullopt;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
  DWORD got = 0;
  if (!DeviceIoControl(h.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &answer, sizeof(answer), &got,
                       nullptr) ||
      got < sizeof(answer)) {
    return std::nullopt;
  }
  return answer.IncursSeekPenalty != FALSE;
}

Result<int64_t> File::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(handle_), &size)) return LastError();
  return static_cast<int64_t>(size.QuadPart);
}

Result<size_t> File::Read(char* buf, size_t n) {
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), buf, static_cast<DWORD>(std::min(n, kMaxChunk)), &got, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return size_t{0};
    return SystemError(code);
  }
  return static_cast<size_t>(got);
}

Error File::ReadAt(char* buf, size_t n, int64_t offset) const {
  if (!IsOpen()) return Error::New("file already closed");
  const HANDLE h = AsHandle(handle_);
  // A positioned read on a synchronous handle still moves the file pointer; put it
  // back so that Read continues where it was.
  LARGE_INTEGER zero{}, position{};
  SetFilePointerEx(h, zero, &position, FILE_CURRENT);
  Error err;
  size_t done = 0;
  while (done < n) {
    const int64_t at = offset + static_cast<int64_t>(done);
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(h, buf + done, static_cast<DWORD>(std::min(n - done, kMaxChunk)), &got, &ov)) {
      const DWORD code = GetLastError();
      err = code == ERROR_HANDLE_EOF ? Error::New("unexpected end of file") : SystemError(code);
      break;
    }
    if (got == 0) {
      err = Error::New("unexpected end of file");
      break;
    }
    done += got;
  }
  SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
  return err;
}

void File::Close() {
  if (IsOpen()) {
    CloseHandle(AsHandle(handle_));
    handle_ = kClosed;
  }
}

Error WriteFile(const std::string& path, std::string_view data) {
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  Error err;
  size_t done = 0;
  while (done < data.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min(data.size() - done, kMaxChunk));
    if (!::WriteFile(h, data.data() + done, chunk, &wrote, nullptr)) {
      err = LastError();
      break;
    }
    done += wrote;
  }
  if (!CloseHandle(h) && !err) err = LastError();
  return err;
}

Error RemoveFile(const std::string& path) {
  // Windows' DeleteFileW removes a link itself, but Wine's follows a Unix link and removes
  // what it points at. So the name is opened without following a link where the system
  // allows it (and without opening a folder), and removed only when the handle is that
  // very name: the folder's final path and the name.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  OwnedHandle h(
      CreateFileW(Widen(path).c_str(), DELETE, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return LastError();
  OwnedHandle dir(CreateFileW(Widen(path::Dir(path)).c_str(), 0, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!dir.valid()) return LastError();
  std::wstring want = FinalPath(dir.get());
  if (!want.empty() && want.back() != L'\\') want += L'\\';
  want += Widen(path::Base(path));
  const std::wstring got = FinalPath(h.get());
  if (got.empty() || CompareStringOrdinal(got.data(), static_cast<int>(got.size()), want.data(),
                                          static_cast<int>(want.size()), TRUE) != CSTR_EQUAL) {
    return errNameLeadsElsewhere;
  }
  FILE_DISPOSITION_INFO remove{TRUE};
  if (!SetFileInformationByHandle(h.get(), FileDispositionInfo, &remove, sizeof remove)) return LastError();
  return {};
}

const Error errFileExists = Error::New("the name is already taken");

Result<NewFile> NewFile::Create(const std::string& path, Options options) {
  // Without FILE_FLAG_OPEN_REPARSE_POINT a link under the name would be followed, and
  // CREATE_NEW would create the file it points to when that is missing.
  const DWORD access = GENERIC_WRITE | (options.removeOnClose ? DELETE : 0);
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | (options.removeOnClose ? FILE_FLAG_DELETE_ON_CLOSE : 0);
  OwnedHandle h(CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            flags, nullptr));
  if (!h.valid()) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? errFileExists : SystemError(code);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.get(), &info)) return LastError();
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      GetFileType(h.get()) != FILE_TYPE_DISK) {
    return Errorf("%s is not a plain file", path);
  }
  NewFile f;
  f.handle_ = reinterpret_cast<intptr_t>(h.release());
  f.path_ = path;
  f.removeOnClose_ = options.removeOnClose;
  return f;
}

Error NewFile::Write(std::string_view data) {
  while (!data.empty()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min(data.size(), kMaxChunk));
    if (!::WriteFile(AsHandle(handle_), data.data(), chunk, &wrote, nullptr)) return LastError();
    data.remove_prefix(wrote);
  }
  return {};
}

Error NewFile::Close() {
  if (handle_ == kClosed) return {};
  if (!CloseHandle(AsHandle(std::exchange(handle_, kClosed)))) return LastError();
  return {};
}

namespace {

// Random enough that another user cannot guess a name ahead; names are still created
// new, so a guess can only make one attempt fail.
std::string RandomText(int attempt) {
  uint64_t r = 0;
  if (System().bcryptFailure ||
      System().BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&r), sizeof r, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
    r = GetTickCount64() * 2654435761u + static_cast<uint64_t>(attempt);
  }
  return std::to_string(r % 10000000000ULL);
}

}  // namespace

Result<std::string> CreateTempFile(const std::string& dir, std::string_view pattern, std::string_view data,
                                   bool ownerOnly) {
  const size_t star = pattern.find('*');
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(pattern);
    if (star == std::string_view::npos)
      name += RandomText(attempt);
    else
      name.replace(star, 1, RandomText(attempt));
    const std::string full = JoinName(dir, name);
    Result<NewFile> f = NewFile::Create(full, {.ownerOnly = ownerOnly});
    if (f.err.Is(errFileExists)) continue;
    if (!f.ok()) return f.err;
    Error err = f.value.Write(data);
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
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return LastError();
  return {};
}

Result<std::string> CreatePrivateDir(const std::string& dir, std::string_view prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string full = JoinName(dir, std::string(prefix) + RandomText(attempt));
    // CreateDirectoryW fails on any existing name, a link or junction included; the new
    // folder inherits the rights of the user's own temporary folder.
    if (CreateDirectoryW(Widen(full).c_str(), nullptr)) return full;
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) return SystemError(code);
  }
  return Error::New("cannot create a private folder");
}

Error RemoveTree(const std::string& path) {
  Result<std::vector<DirEntry>> entries = ReadDir(path);
  Error err = entries.err;
  for (const DirEntry& e : entries.value) {
    const std::wstring full = Widen(JoinName(path, e.name));
    const DWORD attributes = GetFileAttributesW(full.c_str());
    const bool isDir = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    Error one;
    if (e.type == FileType::kDirectory) {
      one = RemoveTree(Narrow(full));
    } else if (isDir ? !RemoveDirectoryW(full.c_str()) : !DeleteFileW(full.c_str())) {
      // A link to a folder is removed as a folder, which removes the link alone.
      one = LastError();
    }
    if (!err) err = one;
  }
  if (!RemoveDirectoryW(Widen(path).c_str()) && !err) err = LastError();
  return err;
}

// ---- Places ------------------------------------------------------------------------

namespace {

// Calls `get(buffer, size)`, which returns the length written or the size needed,
// with a growing buffer until the text fits.
template <typename Getter>
std::wstring GrowingBuffer(Getter get, DWORD firstSize = MAX_PATH) {
  std::wstring buf(firstSize, L'\0');
  for (;;) {
    const DWORD n = get(buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(std::max<size_t>(n, buf.size() * 2));
  }
}

}  // namespace

std::string GetEnv(const char* name) {
  const std::wstring w = Widen(name);
  return Narrow(GrowingBuffer([&](wchar_t* buf, DWORD size) { return GetEnvironmentVariableW(w.c_str(), buf, size); }));
}

void SetEnv(const char* name, const std::string& value) {
  SetEnvironmentVariableW(Widen(name).c_str(), value.empty() ? nullptr : Widen(value).c_str());
}

std::string TempDir() {
  std::wstring dir = GrowingBuffer([](wchar_t* buf, DWORD size) { return GetTempPathW(size, buf); });
  // "C:\" keeps its backslash; every other folder loses the trailing one.
  if (dir.size() > 3 && dir.back() == L'\\' && dir[dir.size() - 2] != L':') dir.pop_back();
  return Narrow(dir);
}

std::string HomeDir() { return GetEnv("USERPROFILE"); }

Result<std::string> ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return LastError();
    if (n < buf.size()) {
      buf.resize(n);
      return Narrow(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> CurrentDir() {
  std::wstring dir = GrowingBuffer([](wchar_t* buf, DWORD size) { return GetCurrentDirectoryW(size, buf); });
  if (dir.empty()) return LastError();
  return Narrow(dir);
}

std::string AbsPath(std::string_view p) {
  // The system reads a verbatim path as it stands; so does the checker.
  if (path::IsVerbatim(p)) return std::string(p);
  const std::wstring w = Widen(p.empty() ? "." : p);
  std::wstring full =
      GrowingBuffer([&](wchar_t* buf, DWORD size) { return GetFullPathNameW(w.c_str(), size, buf, nullptr); });
  if (full.empty()) return {};
  const std::string abs = Narrow(full);
  return path::IsVerbatim(abs) ? abs : path::Clean(abs);
}

// ---- Time --------------------------------------------------------------------------

LocalTime ToLocalTime(Clock::time_point t) {
  const FILETIME utcFt = ToFileTime(t);
  SYSTEMTIME utc, local;
  FILETIME localFt;
  if (!FileTimeToSystemTime(&utcFt, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &localFt)) {
    return LocalTime{};
  }
  // The difference between the two readings is the offset in force at that moment,
  // daylight saving time included.
  const int64_t offsetTicks = FileTimeTicks(localFt) - FileTimeTicks(utcFt);
  const int offsetMinutes = static_cast<int>((offsetTicks + (offsetTicks >= 0 ? 300000000 : -300000000)) / 600000000);
  return LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, offsetMinutes};
}

// ---- Processes ---------------------------------------------------------------------

namespace {

bool IsAbsolute(std::wstring_view dir) {
  return (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) ||
         (dir.size() >= 2 && (dir[0] == L'\\' || dir[0] == L'/') && (dir[1] == L'\\' || dir[1] == L'/'));
}

bool IsPlainFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

Result<std::string> LookPath(const std::string& program) {
  if (program.find_first_of("\\/:") != std::string::npos) return program;
  std::string name = program;
  if (name.find('.') == std::string::npos) name += ".exe";
  // Unlike SearchPath, neither the program's own folder nor the working folder nor the
  // system folders come first.
  for (std::string dir : Split(GetEnv("PATH"), ';')) {
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    const std::string candidate = dir.empty() ? name : JoinName(dir, name);
    if (!IsPlainFile(Widen(candidate))) continue;
    if (!IsAbsolute(Widen(dir))) {
      return Errorf("exec: %q: cannot run executable found relative to current directory", program);
    }
    return candidate;
  }
  return Errorf("exec: %q: executable file not found in %%PATH%%", program);
}

namespace {

std::wstring CommandLine(const std::wstring& exe, const std::vector<std::string>& args) {
  std::wstring cmd;
  AppendQuoted(cmd, exe);
  for (const auto& a : args) AppendQuoted(cmd, Widen(a));
  return cmd;
}

bool SameVariableName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The own environment without the variables that `extra` replaces (names compare
// without regard to case, as Windows does), then `extra`; a double-NUL-ended block.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::pair<std::wstring, std::wstring>> added;
  for (const auto& [name, value] : extra) added.emplace_back(Widen(name), Widen(value));
  std::wstring block;
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* p = own; p != nullptr && *p != L'\0'; p += std::wcslen(p) + 1) {
    const std::wstring_view entry(p);
    // Entries such as "=C:=C:\dir" start with "=": the name ends at the next one.
    const std::wstring_view name = entry.substr(0, entry.find(L'=', 1));
    const bool replaced =
        std::any_of(added.begin(), added.end(), [&](const auto& kv) { return SameVariableName(kv.first, name); });
    if (replaced) continue;
    block += entry;
    block += L'\0';
  }
  FreeEnvironmentStringsW(own);
  for (const auto& [name, value] : added) {
    block += name + L"=" + value;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Everything the child writes to its standard output, gathered by a thread of its own
// so that a full pipe never blocks the child. Shared with that thread, which may
// outlive the call when a stray process keeps the pipe open.
struct PipeReader {
  HANDLE pipe = nullptr;  // closed by the thread
  std::mutex mu;
  std::string data;

  std::string Take() {
    std::lock_guard<std::mutex> lock(mu);
    return std::move(data);
  }
};

DWORD WINAPI ReadPipe(void* arg) {
  std::unique_ptr<std::shared_ptr<PipeReader>> owner(static_cast<std::shared_ptr<PipeReader>*>(arg));
  PipeReader& r = **owner;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(r.pipe, buf, sizeof buf, &got, nullptr)) {
    std::lock_guard<std::mutex> lock(r.mu);
    r.data.append(buf, got);
  }
  CloseHandle(r.pipe);
  return 0;
}

OwnedHandle StartReader(const std::shared_ptr<PipeReader>& reader) {
  auto* arg = new std::shared_ptr<PipeReader>(reader);
  HANDLE thread = CreateThread(nullptr, 0, ReadPipe, arg, 0, nullptr);
  if (thread == nullptr) {
    delete arg;
    CloseHandle(reader->pipe);
  }
  return OwnedHandle(thread);
}

// A job that ends every process in it when the last handle to it closes.
OwnedHandle NewKillOnCloseJob() {
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

DWORD MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<DWORD>(std::clamp<int64_t>(left.count(), 0, INFINITE - 1));
}

// The three ends of the child's standard streams.
struct Plumbing {
  OwnedHandle outRead;   // ours: what the child writes
  OwnedHandle outWrite;  // the child's standard output
  OwnedHandle nul;       // the child's standard input and standard error
};

Result<Plumbing> MakePlumbing() {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Plumbing p;
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return LastError();
  p.outRead = OwnedHandle(readEnd);
  p.outWrite = OwnedHandle(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  p.nul = OwnedHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!p.nul.valid()) return LastError();
  return p;
}

// A started, still suspended child that inherits exactly the child's ends of `p`.
Result<PROCESS_INFORMATION> StartSuspended(const std::wstring& exe, std::wstring cmd, std::wstring env,
                                           const Plumbing& p) {
  HANDLE inherit[] = {p.outWrite.get(), p.nul.get()};
  ChildStart start{exe, std::move(cmd), env.data(), CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                   STARTUPINFOW{}};
  start.startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  start.startup.wShowWindow = SW_HIDE;
  start.startup.hStdInput = p.nul.get();
  start.startup.hStdOutput = p.outWrite.get();
  start.startup.hStdError = p.nul.get();
  return StartInheriting(std::move(start), inherit);
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& extraEnv,
                         std::chrono::milliseconds timeout) {
  ProcessResult result;
  Result<std::string> found = LookPath(program);
  if (!found.ok()) {
    result.err = found.err;
    return result;
  }
  const Result<std::wstring> exe(Widen(found.value));
  Result<Plumbing> plumbing = MakePlumbing();
  if (!plumbing.ok()) {
    result.err = plumbing.err;
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Result<PROCESS_INFORMATION> started =
      StartSuspended(exe.value, CommandLine(exe.value, args), EnvironmentBlock(extraEnv), plumbing.value);
  // The child holds its own copies now; ours must go so that the pipe ends with it.
  plumbing.value.outWrite.reset();
  plumbing.value.nul.reset();
  if (!started.ok()) {
    result.err = Errorf("exec: %q: %s", program, started.err.message());
    return result;
  }
  OwnedHandle process(started.value.hProcess), mainThread(started.value.hThread);
  // The job ends whatever the child starts along with it. Where the job cannot be
  // used (an outer job that forbids nesting), the child alone is ended.
  OwnedHandle job = NewKillOnCloseJob();
  const bool inJob = job.valid() && AssignProcessToJobObject(job.get(), process.get());
  ResumeThread(mainThread.get());

  auto reader = std::make_shared<PipeReader>();
  reader->pipe = plumbing.value.outRead.release();
  OwnedHandle readerThread = StartReader(reader);

  bool timedOut = WaitForSingleObject(process.get(), MillisecondsUntil(deadline)) == WAIT_TIMEOUT;
  if (!timedOut && readerThread.valid()) {
    // A process the child started may still hold the pipe; the deadline covers it too.
    timedOut = WaitForSingleObject(readerThread.get(), MillisecondsUntil(deadline)) == WAIT_TIMEOUT;
  }
  if (timedOut) {
    if (inJob)
      TerminateJobObject(job.get(), 1);
    else
      TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
    if (readerThread.valid() && WaitForSingleObject(readerThread.get(), 2000) == WAIT_TIMEOUT) {
      // Something outside the job keeps the pipe open: stop waiting for it.
      CancelSynchronousIo(readerThread.get());
      WaitForSingleObject(readerThread.get(), 1000);
    }
    result.err = Error::New("context deadline exceeded");
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    if (code != 0) result.err = Errorf("exit status %d", static_cast<uint32_t>(code));
  }
  result.output = reader->Take();
  return result;
}

void StartDetached(const std::string& program, const std::vector<std::string>& args) {
  Result<std::string> found = LookPath(program);
  if (!found.ok()) return;
  const Result<std::wstring> exe(Widen(found.value));
  std::wstring cmd = CommandLine(exe.value, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(exe.value.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

void LowerThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

// ---- Hashing -----------------------------------------------------------------------

namespace {

struct HashState {
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;  // the hash's working memory, owned by us
};

BCRYPT_ALG_HANDLE Sha256Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (System().bcryptFailure) return h;
    if (System().BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) h = nullptr;
    return h;
  }();
  return provider;
}

}  // namespace

Sha256::Sha256() : state_(new HashState) {
  auto* s = static_cast<HashState*>(state_);
  const BCRYPT_ALG_HANDLE alg = Sha256Provider();
  if (alg == nullptr) return;
  DWORD objectSize = 0, got = 0;
  if (System().BCryptGetProperty(alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize,
                                 &got, 0) < 0) {
    return;
  }
  s->object.resize(objectSize);
  if (System().BCryptCreateHash(alg, &s->hash, s->object.data(), objectSize, nullptr, 0, 0) < 0) s->hash = nullptr;
}

Error Sha256::Unavailable() { return System().bcryptFailure; }

Sha256::~Sha256() {
  auto* s = static_cast<HashState*>(state_);
  if (s->hash != nullptr) System().BCryptDestroyHash(s->hash);
  delete s;
}

void Sha256::Update(const void* data, size_t n) {
  auto* s = static_cast<HashState*>(state_);
  if (s->hash == nullptr) return;
  auto* p = static_cast<const UCHAR*>(data);
  while (n > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min(n, kMaxChunk));
    System().BCryptHashData(s->hash, const_cast<PUCHAR>(p), chunk, 0);
    p += chunk;
    n -= chunk;
  }
}

std::array<uint8_t, 32> Sha256::Finish() {
  auto* s = static_cast<HashState*>(state_);
  std::array<uint8_t, 32> out{};
  if (s->hash != nullptr) {
    System().BCryptFinishHash(s->hash, out.data(), static_cast<ULONG>(out.size()), 0);
    System().BCryptDestroyHash(s->hash);
    s->hash = nullptr;
  }
  return out;
}

// ---- HTTPS -------------------------------------------------------------------------

namespace {

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h) : h_(h) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (h_ != nullptr) System().WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// WinHTTP's own words; Wine's winhttp.dll carries no message texts, so the common
// codes have a fallback.
std::string HttpMessage(DWORD code) {
  if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) return SystemMessage(code);
  std::string text = SystemMessage(code, System().winhttpModule);
  if (!StartsWith(text, "Windows error ")) return text;
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "The connection with the server was terminated abnormally";
    case ERROR_WINHTTP_INVALID_URL:
      return "The URL is invalid";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "The URL does not use a recognized protocol";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "The redirection failed: it changed the scheme (HTTPS to HTTP) or there were too many redirects";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "An error occurred in the secure channel support";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "A security error occurred (the server's certificate is not valid)";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "The server response could not be parsed";
    default:
      return text;
  }
}

// Which certificate checks failed, as WinHTTP's secure-failure notification names them;
// empty when it sent none.
std::string CertificateProblems(DWORD flags) {
  static constexpr std::pair<DWORD, const char*> kChecks[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "the certificate's authority is not trusted"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "the certificate is for another host name"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "the certificate has expired or is not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "the certificate has been revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "the certificate's revocation could not be checked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "the certificate is not valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed"},
  };
  std::string out;
  for (const auto& [flag, text] : kChecks) {
    if ((flags & flag) != 0) out += (out.empty() ? "" : ", ") + std::string(text);
  }
  return out;
}

// Collects the flags of every secure-failure notification into the DWORD the request's
// context value points at (WinHTTP hands a context back only as an integer).
void CALLBACK NoteSecureFailure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 && info != nullptr) {
    *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(info);  // NOLINT(performance-no-int-to-ptr)
  }
}

// A session that uses the system's proxy settings where Windows can find them.
HINTERNET OpenSession(const std::wstring& userAgent) {
  HINTERNET s = System().WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0);
  if (s != nullptr) return s;
  // Before Windows 8.1 there is no automatic proxy choice.
  return System().WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
}

// Every phase may use what is left of the overall time limit.
void LimitPhases(HINTERNET request, std::chrono::steady_clock::time_point deadline) {
  const int ms = static_cast<int>(std::max<DWORD>(1, MillisecondsUntil(deadline)));
  System().WinHttpSetTimeouts(request, ms, ms, ms, ms);
  DWORD responseMs = static_cast<DWORD>(ms);
  System().WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs, sizeof responseMs);
}

bool Expired(std::chrono::steady_clock::time_point deadline) { return std::chrono::steady_clock::now() >= deadline; }

struct ParsedUrl {
  std::wstring host;
  std::wstring path;  // with the query
  INTERNET_PORT port = 0;
  bool secure = false;
};

Result<ParsedUrl> ParseUrl(const std::wstring& url) {
  URL_COMPONENTS uc{};
  uc.dwStructSize = sizeof uc;
  uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!System().WinHttpCrackUrl(url.c_str(), 0, 0, &uc)) return Error::New(HttpMessage(GetLastError()));
  if (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS) {
    return Error::New("unsupported protocol scheme");
  }
  ParsedUrl p;
  p.host.assign(uc.lpszHostName, uc.dwHostNameLength);
  p.path.assign(uc.lpszUrlPath, uc.dwUrlPathLength);
  p.path.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
  if (p.path.empty()) p.path = L"/";
  p.port = uc.nPort;
  p.secure = uc.nScheme == INTERNET_SCHEME_HTTPS;
  return p;
}

}  // namespace

HttpResponse HttpGet(const std::string& url, const std::string& userAgent, const HttpLimits& limits) {
  HttpResponse resp;
  const auto deadline = std::chrono::steady_clock::now() + limits.totalTime;
  auto fail = [&](const std::string& why) {
    resp.err = Errorf("Get %q: %s", url, why);
    return resp;
  };
  DWORD secureFailures = 0;
  auto failLast = [&](const char* phase) {
    const DWORD code = GetLastError();
    // Whatever the failing call reports (Wine says WSAETIMEDOUT), the time limit is
    // what ended the exchange.
    if (Expired(deadline)) {
      return fail(Sprintf("context deadline exceeded (Client.Timeout exceeded while %s)", phase));
    }
    const std::string problems = CertificateProblems(secureFailures);
    return fail(problems.empty() ? HttpMessage(code) : HttpMessage(code) + ": " + problems);
  };

  if (System().winhttpFailure) return fail(System().winhttpFailure.message());
  Result<ParsedUrl> parsed = ParseUrl(Widen(url));
  if (!parsed.ok()) return fail(parsed.err.message());
  InternetHandle session(OpenSession(Widen(userAgent)));
  if (!session) return failLast("connecting");
  InternetHandle connection(System().WinHttpConnect(session.get(), parsed.value.host.c_str(), parsed.value.port, 0));
  if (!connection) return failLast("connecting");
  InternetHandle request(System().WinHttpOpenRequest(connection.get(), L"GET", parsed.value.path.c_str(), nullptr,
                                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                     parsed.value.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return failLast("connecting");
  DWORD maxRedirects = static_cast<DWORD>(std::max(limits.maxRedirects, 0));
  if (maxRedirects == 0) {
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    System().WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  } else {
    System().WinHttpSetOption(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maxRedirects,
                              sizeof maxRedirects);
  }

  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secureFailures);
  System().WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  System().WinHttpSetStatusCallback(request.get(), NoteSecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

  LimitPhases(request.get(), deadline);
  if (!System().WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !System().WinHttpReceiveResponse(request.get(), nullptr)) {
    return failLast("awaiting headers");
  }
  DWORD status = 0, statusSize = sizeof status;
  if (!System().WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                    WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX)) {
    return failLast("awaiting headers");
  }
  resp.status = static_cast<int>(status);

  std::vector<char> buf(65536);
  for (;;) {
    if (Expired(deadline)) {
      return fail("context deadline exceeded (Client.Timeout or context cancellation while reading body)");
    }
    LimitPhases(request.get(), deadline);
    // One byte past the limit tells a body that goes on from one that ends there.
    const int64_t room = limits.maxBody + 1 - static_cast<int64_t>(resp.body.size());
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<int64_t>(room, static_cast<int64_t>(buf.size())));
    if (!System().WinHttpReadData(request.get(), buf.data(), want, &got)) {
      return failLast("reading body");
    }
    if (got == 0) break;
    if (static_cast<int64_t>(resp.body.size() + got) > limits.maxBody) {
      resp.body.clear();
      return fail(bodyTooLarge(limits));
    }
    resp.body.append(buf.data(), got);
  }
  return resp;
}

// ---- Start-up ----------------------------------------------------------------------

void RestrictLibrarySearch() {
  // Looked up, as Windows 7 has it only with update KB2533623.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Takes the working folder out of the search where the call above is missing.
  SetDllDirectoryW(L"");
}

// ---- Console -----------------------------------------------------------------------

namespace {

bool IsFileOrPipe(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(h);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// Points a standard stream at a console device; when the device cannot be opened the
// stream stays as it was. Output streams stay in binary mode, as the entry set them,
// so that "\n" reaches the console as it was written, and get a buffer: unbuffered,
// the C runtime hands the console one byte at a time, which splits every multi-byte
// UTF-8 character (the program flushes after each piece of text).
void Reopen(FILE* stream, DWORD which, const wchar_t* device, const wchar_t* mode) {
  HANDLE h = CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  if (_wfreopen(device, mode, stream) == nullptr) {
    CloseHandle(h);
    return;
  }
  SetStdHandle(which, h);
  if (stream == stdin) return;
  _setmode(_fileno(stream), _O_BINARY);
  std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
}

}  // namespace

void EnsureConsole() {
  const bool keepIn = IsFileOrPipe(STD_INPUT_HANDLE);
  const bool keepOut = IsFileOrPipe(STD_OUTPUT_HANDLE);
  const bool keepErr = IsFileOrPipe(STD_ERROR_HANDLE);
  if (keepIn && keepOut && keepErr) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) AllocConsole();
  // The program writes UTF-8; the console must read it as such.
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  if (!keepOut) Reopen(stdout, STD_OUTPUT_HANDLE, L"CONOUT$", L"w");
  if (!keepErr) Reopen(stderr, STD_ERROR_HANDLE, L"CONOUT$", L"w");
  if (!keepIn) Reopen(stdin, STD_INPUT_HANDLE, L"CONIN$", L"r");
}

// ---- Desktop -----------------------------------------------------------------------

std::optional<uint32_t> FileAttributes(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return static_cast<uint32_t>(attributes);
}

bool IsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  OwnedHandle owned(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) return false;
  return elevation.TokenIsElevated != 0;
}

namespace {

constexpr const char* kClipboardScript = "Set-Clipboard -Value ([IO.File]::ReadAllText($env:CHK_FILE))";

// The standard file-open dialog, owned by a hidden top-most form so it comes up in front
// of the browser window.
constexpr const char* kPickProgramScript = R"PS(Add-Type -AssemblyName System.Windows.Forms
$owner = New-Object System.Windows.Forms.Form
$owner.TopMost = $true
$owner.ShowInTaskbar = $false
$dialog = New-Object System.Windows.Forms.OpenFileDialog
$dialog.Title = "Select $env:CHK_EXE in your Velmar folder"
$dialog.Filter = "Velmar ($env:CHK_EXE)|$env:CHK_EXE|Programs (*.exe)|*.exe"
if ($dialog.ShowDialog($owner) -eq [System.Windows.Forms.DialogResult]::OK) { $dialog.FileName }
$owner.Dispose()
)PS";

}  // namespace

Error CopyFileToClipboard(const std::string& path, std::chrono::milliseconds timeout) {
  return runPS(kClipboardScript, {{"CHK_FILE", path}}, timeout).err;
}

std::vector<std::string> PickProgramFile(const std::string& exe, std::chrono::milliseconds timeout) {
  return runPS(kPickProgramScript, {{"CHK_EXE", exe}}, timeout).lines;
}

void OpenTextFile(const std::string& path) { StartDetached("notepad.exe", {path}); }

}  // namespace velmar::platform
