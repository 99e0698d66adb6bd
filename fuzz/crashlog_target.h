// The crash-log target and its model of the key-line rules.
#pragma once

#include "check_crashlogs.h"
#include "fuzz/fuzz_common.h"
#include "report.h"

namespace velmar::fuzz {

// The crash-log key-line rules modelled plainly.
inline std::vector<std::string> expectedKeyLines(std::string_view log) {
  static constexpr std::string_view kTelling[] = {"exception", "eip",       "version", "access violation",
                                                  "missing",   "not found", ".grf",    "error"};
  std::vector<std::string> lines(1), out;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n') continue;  // CR LF is LF
    if (log[i] == '\n')
      lines.emplace_back();
    else
      lines.back() += log[i];
  }
  size_t addressLines = 0;
  for (const std::string& line : lines) {
    const std::string_view t = TrimSpace(line);
    if (t.empty() || t.size() > 200 || out.size() >= 30) continue;
    const std::string lt = utf8::ToLower(t);
    bool selected = false;
    if (lt.compare(0, 2, "0x") == 0) {
      selected = addressLines++ < 10;
    } else {
      for (std::string_view word : kTelling) selected = selected || lt.find(word) != std::string::npos;
    }
    if (selected) out.push_back("  " + std::string(t));
  }
  return out;
}

inline std::string crashLogLines(std::string_view log) {
  const std::vector<std::string> got = crashLogKeyLines(log), want = expectedKeyLines(log);
  if (got.size() > 30) return Sprintf("%d key lines", got.size());
  if (got == want) return {};
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const std::string g = i < got.size() ? Quote(got[i]) : "(none)", w = i < want.size() ? Quote(want[i]) : "(none)";
    if (g != w) return Sprintf("key line %d is %s, expected %s", i, g, w);
  }
  return "key lines differ";
}

// A report holding the log as the crash-log check puts it there (its lines in a
// section, its key lines among the highlights) and as one problem, shown whole and as
// the summary: neither may hold a raw control character.
inline std::string crashLogShown(std::string_view log) {
  if (std::string fault = escapeFaults(log); !fault.empty()) return fault;
  Report r;
  Section& sec = r.Section("CRASH LOGS IN CLIENT FOLDER");
  for (const std::string& line : splitAll(log, '\n')) sec.Add("%s", line);
  for (const std::string& line : crashLogKeyLines(log)) r.Highlight("%s", line);
  r.Problem("log: %s", log);
  r.Header.push_back(Showf("Client folder: %s", log));
  if (std::string fault = rawControlIn(r.Text(), true); !fault.empty()) return "report: " + fault;
  if (std::string fault = rawControlIn(r.Summary(kSummaryLimit), true); !fault.empty()) return "summary: " + fault;
  return {};
}

}  // namespace velmar::fuzz
