/*
 * Lends tests folders, files, a working folder and a reporter, which the destructors put back, and
 * picks lines, paths and sections out of a checker run's results. Paths travel as UTF-8 strings
 * until U8 turns them into filesystem paths. The working folder and the reporter pointer belong to
 * the whole process, so nested holders must end in reverse order, or a stale value is restored.
 */
#include "test_util.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "util/format.h"
#include "util/path.h"
#include "util/text.h"

namespace velmar::testutil {

namespace fs = std::filesystem;

namespace {
// char8_t units are read as UTF-8 on every system; plain char would go through the ANSI code page
// on Windows and spoil names outside it.
fs::path U8(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }
}  // namespace

ScratchDir::ScratchDir() {
  std::random_device rd;
  for (;;) {
    path_ = path::Join(platform::TempDir(), Sprintf("velmar-test-%d", static_cast<uint64_t>(rd()) % 1000000000));
    std::error_code ec;
    // create_directory gives false when the folder already exists, so a name that is taken leads
    // to a new draw instead of a shared folder.
    if (fs::create_directory(U8(path_), ec)) break;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removal.
  for (auto it = fs::recursive_directory_iterator(U8(path_), fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The walk visits what lies inside the folder but not the folder itself, so the root needs its
  // own change.
  fs::permissions(U8(path_), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(U8(path_), ec);
}

std::string ScratchDir::Full(std::string_view rel) const { return path::Join(path_, path::FromSlash(rel)); }

std::string ScratchDir::Write(std::string_view rel, std::string_view content) const {
  std::string full = Full(rel);
  fs::create_directories(U8(full).parent_path());
  // Binary mode keeps "\n" a single byte on Windows, so the file holds exactly the bytes of
  // content.
  std::ofstream out(U8(full), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return full;
}

std::string ScratchDir::MakeDir(std::string_view rel) const {
  std::string full = Full(rel);
  fs::create_directories(U8(full));
  return full;
}

std::string WithoutDrive(const std::string& p) {
  const std::string_view volume = path::VolumeName(p);
  return volume.size() == 2 ? p.substr(2) : p;
}

ScopedWorkingDir::ScopedWorkingDir(const std::string& dir) : previous_(platform::CurrentDir().value) {
  fs::current_path(U8(dir));
}

ScopedWorkingDir::~ScopedWorkingDir() {
  std::error_code ec;  // a destructor must not throw; the folder may be gone already
  fs::current_path(U8(previous_), ec);
}

std::string ReadAll(const std::string& p) {
  std::ifstream in(U8(p), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool MakeSymlink(const std::string& target, const std::string& link, bool folder) {
  std::error_code ec;
  if (folder)
    fs::create_directory_symlink(U8(target), U8(link), ec);
  else
    fs::create_symlink(U8(target), U8(link), ec);
  return !ec;
}

std::string ReportStamp(int ahead) {
  const platform::LocalTime t = platform::ToLocalTime(platform::Clock::now() + std::chrono::seconds(ahead));
  return Sprintf("%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

void SetModified(const std::string& p, platform::Clock::time_point t) {
  // The file clock may tick in another unit than the system clock, so the converted time is cast
  // to the unit last_write_time takes.
  fs::last_write_time(U8(p),
                      std::chrono::time_point_cast<fs::file_time_type::duration>(std::chrono::file_clock::from_sys(t)));
}

std::vector<std::string> StartingWith(const std::vector<std::string>& lines, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

std::string SavedReportPath(std::string_view output) {
  constexpr std::string_view kSaved = "Full report saved to: ";
  const size_t at = output.find(kSaved);
  if (at == std::string_view::npos) return {};
  const size_t from = at + kSaved.size();
  // When no line end follows, find gives npos; npos - from still reaches past the text, and substr
  // cuts the count to what remains.
  return std::string(TrimSpace(output.substr(from, output.find('\n', from) - from)));
}

std::vector<std::string> SectionLines(const Report& r, std::string_view title) {
  for (const auto& sec : r.Sections) {
    if (sec->Title == title) return sec->Lines;
  }
  return {"(no such section)"};
}

// previous_ is read in the initializer list, before the body puts this object in its place.
RecordingReporter::RecordingReporter() : previous_(reporter) { reporter = this; }
RecordingReporter::~RecordingReporter() { reporter = previous_; }

void RecordingReporter::Progress(std::string_view label, int64_t done, int64_t total) {
  calls.push_back(Sprintf("progress %s|%d|%d", label, done, total));
}
void RecordingReporter::ProgressDone() { calls.push_back("done"); }
void RecordingReporter::Step(std::string_view id, std::string_view label) {
  calls.push_back(Sprintf("step %s|%s", id, label));
}

}  // namespace velmar::testutil
