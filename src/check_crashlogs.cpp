#include "check_crashlogs.h"

#include <algorithm>
#include <chrono>

#include "euckr.h"
#include "platform/platform.h"
#include "util/path.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

constexpr const char* kSectionTitle = "CRASH LOGS IN CLIENT FOLDER";
constexpr size_t kKeptBytes = 0x10000;
constexpr size_t kLogsCopied = 3;
constexpr size_t kDumpsListed = 5;
constexpr auto kRecent = std::chrono::hours(24 * 30);

struct logFile {
  std::string path;  // the searched folder joined with the entry's name
  std::string rel;   // relative to the client folder, with the system separator
  platform::Clock::time_point mod;
  int64_t size = 0;
};

struct found {
  std::vector<logFile> logs, dumps;
};

enum class kind { kNone, kLog, kDump };

kind classify(const std::string& name) {
  const std::string lower = utf8::ToLower(name);
  const std::string ext = LowerExt(lower);
  if (ext == ".dmp") return kind::kDump;
  const bool text = ext == ".txt" || ext == ".log";
  if (text && (Contains(lower, "crash") || StartsWith(lower, "gepard") || lower == "errorlog.txt")) return kind::kLog;
  return kind::kNone;
}

void classifyEntries(const std::string& folder, const std::string& relPrefix,
                     const std::vector<platform::DirEntry>& entries, found& f) {
  for (const platform::DirEntry& e : entries) {
    if (e.type == platform::FileType::kDirectory) continue;
    const kind k = classify(e.name);
    if (k == kind::kNone) continue;
    logFile lf{path::Join(folder, e.name), relPrefix + e.name, {}, 0};
    Result<platform::FileInfo> info = platform::Lstat(lf.path);
    if (info.err) continue;
    lf.mod = info.value.modified;
    lf.size = info.value.size;
    (k == kind::kDump ? f.dumps : f.logs).push_back(std::move(lf));
  }
}

// The client folder and its immediate subfolders; nothing deeper. A folder that cannot
// be listed contributes what was read before the failure, usually nothing.
found search(const std::string& root) {
  found f;
  const std::vector<platform::DirEntry> top = platform::ReadDir(root).value;
  classifyEntries(root, "", top, f);
  for (const platform::DirEntry& e : top) {
    if (e.type != platform::FileType::kDirectory) continue;
    const std::string folder = path::Join(root, e.name);
    classifyEntries(folder, e.name + platform::kPathSeparator, platform::ReadDir(folder).value, f);
  }
  auto newestFirst = [](const logFile& a, const logFile& b) { return a.mod > b.mod; };
  std::stable_sort(f.logs.begin(), f.logs.end(), newestFirst);
  std::stable_sort(f.dumps.begin(), f.dumps.end(), newestFirst);
  return f;
}

std::string dateTime(platform::Clock::time_point t) {
  const platform::LocalTime l = platform::ToLocalTime(t);
  return Sprintf("%04d-%02d-%02d %02d:%02d:%02d", l.year, l.month, l.day, l.hour, l.minute, l.second);
}

std::string dateMinutes(platform::Clock::time_point t) { return dateTime(t).substr(0, 16); }

// At most the kept part plus one byte, which tells whether anything was cut; a log of
// several gigabytes must not cost its size in memory.
Result<std::string> readHead(const std::string& p, const std::string& root) {
  Result<platform::File> file = platform::File::Open(p, root);
  if (file.err) return file.err;
  std::string data(kKeptBytes + 1, '\0');
  size_t have = 0;
  while (have < data.size()) {
    Result<size_t> n = file.value.Read(data.data() + have, data.size() - have);
    if (n.err) return n.err;
    if (n.value == 0) break;
    have += n.value;
  }
  data.resize(have);
  return data;
}

// The game writes its logs in the system's code page, which for its players is mostly
// CP949: a log that is not UTF-8 but reads as CP949 is shown decoded. A head cut in the
// middle of a two-byte character still decodes without its last byte.
std::string decodedLog(std::string kept, bool cut) {
  if (utf8::IsValid(kept)) return kept;
  bool ok = false;
  std::string decoded = euckr::Decode(kept, &ok);
  if (ok) return decoded;
  if (cut && !kept.empty()) {
    decoded = euckr::Decode(std::string_view(kept).substr(0, kept.size() - 1), &ok);
    if (ok) return decoded;
  }
  return kept;
}

// One report line per log line: the log's own line ends never reach the report raw.
void addLogLines(Section& sec, const std::string& kept) {
  std::string text = ReplaceAll(kept, "\r\n", "\n");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (const std::string& line : Split(text, '\n')) sec.Add("%s", line);
}

void highlightNewest(Report& r, const logFile& log, const std::string& kept) {
  r.CrashLogFound = platform::Clock::now() - log.mod < kRecent;
  r.Highlight("newest crash log: %s (%s)", log.rel, dateMinutes(log.mod));
  for (const std::string& line : crashLogKeyLines(kept)) r.Highlight("%s", line);
}

void copyLogs(Report& r, Section& sec, const std::string& root, const std::vector<logFile>& logs) {
  for (size_t i = 0; i < logs.size(); ++i) {
    if (i == kLogsCopied) {
      sec.Add("(%d older log file(s) not included)", logs.size() - kLogsCopied);
      break;
    }
    const logFile& log = logs[i];
    Result<std::string> content = readHead(log.path, root);
    if (content.err) {
      sec.Add("%s: cannot read (%v)", log.path, content.err);
      continue;
    }
    const bool cut = content.value.size() > kKeptBytes;
    if (cut) content.value.resize(kKeptBytes);
    const std::string kept = decodedLog(std::move(content.value), cut);
    sec.Add("----- %s (modified %s) -----", log.rel, dateTime(log.mod));
    addLogLines(sec, kept);
    if (cut) sec.Add("... (cut, file is %s)", sizeStr(log.size));
    if (i == 0) highlightNewest(r, log, kept);
  }
}

void listDumps(Section& sec, const std::vector<logFile>& dumps) {
  if (dumps.empty()) return;
  sec.Add("");
  sec.Add("Crash dump files (send the newest one to the staff if asked):");
  for (size_t i = 0; i < dumps.size() && i < kDumpsListed; ++i) {
    sec.Add("  %s  %s  %s", dateMinutes(dumps[i].mod), sizeStr(dumps[i].size), dumps[i].path);
  }
}

}  // namespace

void collectCrashLogs(Report& r, const std::string& root) {
  const found f = search(root);
  Section& sec = r.Section(kSectionTitle);
  if (f.logs.empty()) sec.Add("No crash logs found.");
  copyLogs(r, sec, root, f.logs);
  listDumps(sec, f.dumps);
}

std::vector<std::string> crashLogKeyLines(std::string_view log) {
  static constexpr std::string_view kTelling[] = {"exception", "eip",       "version", "access violation",
                                                  "missing",   "not found", ".grf",    "error"};
  constexpr size_t kMaxLines = 30, kMaxAddressLines = 10, kMaxLineBytes = 200;
  std::vector<std::string> out;
  size_t addressLines = 0;
  for (const std::string& line : Split(ReplaceAll(log, "\r\n", "\n"), '\n')) {
    const std::string_view t = TrimSpace(line);
    if (t.empty() || t.size() > kMaxLineBytes || out.size() >= kMaxLines) continue;
    const std::string lt = utf8::ToLower(t);
    bool selected;
    if (StartsWith(lt, "0x")) {
      selected = addressLines < kMaxAddressLines;
      if (selected) ++addressLines;
    } else {
      selected = std::any_of(std::begin(kTelling), std::end(kTelling),
                             [&](std::string_view word) { return Contains(lt, word); });
    }
    if (selected) out.push_back("  " + std::string(t));
  }
  return out;
}

}  // namespace velmar
