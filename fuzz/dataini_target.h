// The DATA.INI target and its model of the load-order rules.
#pragma once

#include <map>

#include "check_dataini.h"
#include "fuzz/fuzz_common.h"
#include "report.h"

namespace velmar::fuzz {

// The client folder the DATA.INI target checks in: the archives its seeds name, one of
// them empty, one spelled in another letter case than the seeds spell it.
inline void prepareClientFolder(const std::string& root) {
  (void)platform::WriteFile(path::Join(root, "data.grf"), "Master of Magic");
  (void)platform::WriteFile(path::Join(root, "RData.GRF"), "Master of Magic");
  (void)platform::WriteFile(path::Join(root, "empty.grf"), "");
}

struct expectedReading {
  std::vector<std::string> order, warnings;
};

// The load order and the warnings that the DATA.INI rules read from these bytes: the
// first MiB, lines longer than 64 KiB skipped, at most 1,000 archives.
inline expectedReading expectedLoadOrder(std::string_view data) {
  constexpr size_t kMaxLine = 64 * 1024, kMaxBytes = 1 << 20, kMaxEntries = 1000;
  expectedReading want;
  const bool cut = data.size() > kMaxBytes;
  data = data.substr(0, kMaxBytes);
  bool inData = false, tooMany = false;
  size_t lineNo = 0;
  for (size_t pos = 0; pos < data.size();) {
    const size_t lf = data.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? data.size() : lf;
    std::string_view line = data.substr(pos, end - pos);
    const bool tooLong = lf == std::string_view::npos ? end - pos >= kMaxLine : lf - pos + 1 > kMaxLine;
    pos = lf == std::string_view::npos ? data.size() : lf + 1;
    ++lineNo;
    if (tooLong) {
      want.warnings.push_back(Sprintf("DATA.INI: line %d is longer than 64 KiB and was skipped", lineNo));
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    line = TrimSpace(line);
    if (!line.empty() && line[0] == '[') {
      inData = AsciiLower(line) == "[data]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inData || eq == std::string_view::npos || line[0] == ';') continue;
    const std::string_view key = TrimSpace(line.substr(0, eq)), value = TrimSpace(line.substr(eq + 1));
    if (value.empty()) continue;
    if (want.order.size() == kMaxEntries) {
      if (!tooMany) {
        want.warnings.push_back(
            "DATA.INI names more than 1000 archives in its [Data] section - the rest were not checked");
      }
      tooMany = true;
      continue;
    }
    want.order.push_back(std::string(key) + "=" + std::string(value));
  }
  if (cut) want.warnings.push_back("DATA.INI is larger than 1 MiB - only its first 1 MiB was read");
  return want;
}

// Writes the bytes as the DATA.INI of `root` (prepared by prepareClientFolder) and
// checks it. Only that file is written; the check itself only reads.
inline std::string checkDataIniBytes(const std::string& root, std::string_view data) {
  const std::string ini = "DATA.INI";
  if (Error err = platform::WriteFile(path::Join(root, ini), data)) return "cannot write DATA.INI: " + err.message();
  Report r;
  Section& sec = r.Section("CLIENT FILES");
  checkDataIni(r, sec, root);

  const expectedReading want = expectedLoadOrder(data);
  const std::vector<std::string>& order = want.order;
  if (r.Warnings != want.warnings) {
    return Sprintf("warnings %s, expected %s", Quote(Join(r.Warnings, "|")), Quote(Join(want.warnings, "|")));
  }
  if (order.empty()) {
    if (!sec.Lines.empty()) return "a section line without entries: " + Quote(sec.Lines.back());
    if (r.Problems != std::vector<std::string>{ini + " has no GRF entries in its [Data] section"}) {
      return Sprintf("%d problem(s) without entries, the first %s", r.Problems.size(),
                     Quote(r.Problems.empty() ? "" : r.Problems.front()));
    }
    return {};
  }
  const std::vector<std::string> lines = {"", ini + " load order: " + ShowText(Join(order, ", "))};
  if (sec.Lines != lines) {
    return "load order " + Quote(sec.Lines.empty() ? "(none)" : sec.Lines.back()) + ", expected " + Quote(lines.back());
  }
  // Entry by entry: at most one problem each, in their order. For a plain file name the
  // folder's content (prepareClientFolder and DATA.INI itself) tells which.
  auto plainName = [](std::string_view v) {
    return v.find_first_not_of('.') != std::string_view::npos &&
           v.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._ -") ==
               std::string_view::npos;
  };
  // Past kKindLimit problems of one kind, one line counts the rest; listed, the kind's
  // count is at the bound.
  std::vector<std::string> problems;
  for (const std::string& p : r.Problems) {
    if (!StartsWith(p, "... and ")) problems.push_back(p);
  }
  size_t next = 0;
  std::map<std::string, size_t> kindCount;  // problems listed so far, by kind
  for (const std::string& entry : order) {
    const std::string value = entry.substr(entry.find('=') + 1);
    const std::string shown = ShowText(value);
    const std::string missing = ini + " loads " + shown + ", but that file does not exist";
    const std::string empty = ini + " loads " + shown + ", but that file is empty";
    const std::string outside = ini + " loads " + shown + ", which is outside the game folder - it was not checked";
    const std::string unreadable = ini + " loads " + shown + ", but that file cannot be read: ";
    std::string got;
    if (next < problems.size() && (problems[next] == missing || problems[next] == empty || problems[next] == outside ||
                                   StartsWith(problems[next], unreadable)))
      got = problems[next++];
    const std::string kind = got == empty     ? "empty"
                             : got == missing ? "missing"
                             : got == outside ? "outside"
                                              : "unreadable";
    if (plainName(value)) {
      const std::string lower = AsciiLower(value);
      const bool there = lower == "data.grf" || lower == "rdata.grf" || lower == "data.ini";
      std::string want = lower == "empty.grf" ? empty : there ? "" : missing;
      if (kindCount[want == missing ? "missing" : "empty"] >= kKindLimit) want.clear();
      if (got != want) return Sprintf("for %s the problem is %s, expected %s", Quote(entry), Quote(got), Quote(want));
    }
    if (!got.empty()) ++kindCount[kind];
  }
  if (next < problems.size()) return "unexpected problem " + Quote(problems[next]);
  if (std::string fault = rawControlIn(r.Text(), true); !fault.empty()) return "report: " + fault;
  if (std::string fault = rawControlIn(r.Summary(kSummaryLimit), true); !fault.empty()) return "summary: " + fault;
  return {};
}

}  // namespace velmar::fuzz
