// The DATA.INI target and its model of the load-order rules.
#pragma once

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

// The load order that the DATA.INI rules read from these bytes.
inline std::vector<std::string> expectedLoadOrder(std::string_view data) {
  constexpr size_t kMaxLine = 64 * 1024;
  std::vector<std::string> order;
  bool inData = false;
  for (size_t pos = 0; pos < data.size();) {
    const size_t lf = data.find('\n', pos);
    std::string_view line;
    if (lf == std::string_view::npos) {
      if (data.size() - pos >= kMaxLine) break;
      line = data.substr(pos);
      pos = data.size();
    } else {
      if (lf - pos + 1 > kMaxLine) break;
      line = data.substr(pos, lf - pos);
      pos = lf + 1;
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
    if (!value.empty()) order.push_back(std::string(key) + "=" + std::string(value));
  }
  return order;
}

// Writes the bytes as the DATA.INI of `root` (prepared by prepareClientFolder) and
// checks it. Only that file is written; the check itself only reads.
inline std::string checkDataIniBytes(const std::string& root, std::string_view data) {
  const std::string ini = "DATA.INI";
  if (Error err = platform::WriteFile(path::Join(root, ini), data)) return "cannot write DATA.INI: " + err.message();
  Report r;
  Section& sec = r.Section("CLIENT FILES");
  checkDataIni(r, sec, root);

  const std::vector<std::string> order = expectedLoadOrder(data);
  if (!r.Warnings.empty()) return "unexpected warning: " + r.Warnings.front();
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
  size_t next = 0, missingCount = 0, emptyCount = 0;
  for (const std::string& entry : order) {
    const std::string value = entry.substr(entry.find('=') + 1);
    const std::string missing = ini + " loads " + ShowText(value) + ", but that file does not exist";
    const std::string empty = ini + " loads " + ShowText(value) + ", but that file is empty";
    std::string got;
    if (next < problems.size() && (problems[next] == missing || problems[next] == empty)) got = problems[next++];
    const bool listed = !got.empty();
    size_t& count = got == empty ? emptyCount : missingCount;
    if (plainName(value)) {
      const std::string lower = AsciiLower(value);
      const bool there = lower == "data.grf" || lower == "rdata.grf" || lower == "data.ini";
      std::string want = lower == "empty.grf" ? empty : there ? "" : missing;
      if ((want == missing ? missingCount : emptyCount) >= kKindLimit) want.clear();
      if (got != want) return Sprintf("for %s the problem is %s, expected %s", Quote(entry), Quote(got), Quote(want));
    }
    if (listed) ++count;
  }
  if (next < problems.size()) return "unexpected problem " + Quote(problems[next]);
  if (std::string fault = rawControlIn(r.Text(), true); !fault.empty()) return "report: " + fault;
  if (std::string fault = rawControlIn(r.Summary(kSummaryLimit), true); !fault.empty()) return "summary: " + fault;
  return {};
}

}  // namespace velmar::fuzz
