/*
 * Does folder and file operations on UTF-8 paths and returns failures as Error values that carry
 * the path. The std::filesystem calls are given an error_code, so they report through it instead
 * of throwing; Overwrite checks its stream instead.
 */
#include "sample_files.h"

#include <fstream>

#include "util/format.h"

namespace velmar::sample {

namespace fs = std::filesystem;

// On Windows a path built from a char string is read in the local code page; char8_t marks the
// bytes as UTF-8.
fs::path FsPath(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

namespace {
Error FsError(std::string_view what, const std::string& path, const std::error_code& ec) {
  return Errorf("%s %s: %s", what, path, ec.message());
}
}  // namespace

Error MakeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(FsPath(path), ec);
  return ec ? FsError("cannot create", path, ec) : Error();
}

Error CopyTree(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (fs::exists(FsPath(to), ec)) return Errorf("%s already exists", to);
  fs::copy(FsPath(from), FsPath(to), fs::copy_options::recursive, ec);
  return ec ? FsError("cannot copy to", to, ec) : Error();
}

bool IsAbsentOrEmpty(const std::string& path) {
  std::error_code ec;
  return !fs::exists(FsPath(path), ec) || fs::is_empty(FsPath(path), ec);
}

Error Truncate(const std::string& path, int64_t size) {
  std::error_code ec;
  fs::resize_file(FsPath(path), static_cast<uintmax_t>(size), ec);
  return ec ? FsError("cannot truncate", path, ec) : Error();
}

Error Overwrite(const std::string& path, int64_t offset, std::string_view bytes) {
  // Opening for both reading and writing neither creates nor empties the file; if it is missing,
  // the stream fails here and the check at the end reports it.
  std::fstream f(FsPath(path), std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so a write that fails this late still counts in the check.
  f.close();
  return f ? Error() : Errorf("cannot write %s", path);
}

Error Replace(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(FsPath(from), FsPath(to), ec);
  return ec ? FsError("cannot replace", to, ec) : Error();
}

}  // namespace velmar::sample
