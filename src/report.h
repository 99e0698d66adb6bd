// The result record of one check run and how it is rendered: the result block, the
// full report text, the clipboard summary, and saving to disk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/format.h"

namespace velmar {

// The clipboard summary's size in bytes: what fits a bug-report form.
inline constexpr size_t kSummaryLimit = 6000;
// Problems, or warnings, made from one format that are listed; the rest are counted in
// one "... and N more of this kind" line.
inline constexpr size_t kKindLimit = 100;
// Bytes of report lines kept. Section lines past it are left out and counted, and the
// report ends saying so; problems and warnings are bounded by kind instead.
inline constexpr size_t kReportLimit = 4 * 1024 * 1024;

// The bytes of lines a report holds and the section lines it left out past kReportLimit.
struct reportBudget {
  size_t used = 0;
  size_t dropped = 0;
};

// Every line added through Section::Add, Report::Problem, Report::Warn and
// Report::Highlight is formatted with Showf: outside text goes in only as an argument,
// where it is escaped and cut.
class Section {
 public:
  explicit Section(std::string title, reportBudget* budget = nullptr) : Title(std::move(title)), budget_(budget) {}

  template <typename... Args>
  void Add(std::string_view format, const Args&... args) {
    keep(Showf(format, args...));
  }

  std::string Title;
  std::vector<std::string> Lines;

 private:
  void keep(std::string line);
  reportBudget* budget_;
};

class Report {
 public:
  template <typename... Args>
  void Problem(std::string_view format, const Args&... args) {
    if (admit(problemKinds_, Problems, format)) keep(Problems, Showf(format, args...));
  }
  template <typename... Args>
  void Warn(std::string_view format, const Args&... args) {
    if (admit(warningKinds_, Warnings, format)) keep(Warnings, Showf(format, args...));
  }
  template <typename... Args>
  void Highlight(std::string_view format, const Args&... args) {
    keep(Highlights, Showf(format, args...));
  }
  // The section with exactly this title, appended empty when there is none yet.
  class Section& Section(std::string_view title);

  // Problems and warnings found, the ones past kKindLimit included.
  size_t problemCount() const;
  size_t warningCount() const;

  // "No problems found." or the PROBLEMS and WARNINGS groups.
  std::vector<std::string> resultLines() const;
  // The full report text with "\r\n" line ends.
  std::string Text() const;
  // The header, result lines and key facts, cut to about `limit` bytes on a character
  // boundary.
  std::string Summary(size_t limit) const;
  // Writes the report file into `folder`, else the Desktop, the home folder or the
  // temporary folder; returns the path written or the last error.
  Result<std::string> Save(const std::string& folder) const;

  std::vector<std::string> Header;
  std::vector<std::string> Problems;
  std::vector<std::string> Warnings;
  std::vector<std::unique_ptr<class Section>> Sections;
  std::vector<std::string> Highlights;
  bool CrashLogFound = false;

 private:
  // How many findings one format made, and where its "and N more" line stands.
  struct kindCount {
    size_t seen = 0;
    size_t moreLine = 0;
  };
  using kindCounts = std::map<std::string, kindCount, std::less<>>;

  // Counts a finding of this kind; false when it is past kKindLimit, which then only
  // updates the kind's "and N more" line.
  bool admit(kindCounts& kinds, std::vector<std::string>& list, std::string_view format);
  void keep(std::vector<std::string>& list, std::string line);

  kindCounts problemKinds_, warningKinds_;
  // Apart, so that the sections' pointer to it survives moving the report.
  std::unique_ptr<reportBudget> budget_ = std::make_unique<reportBudget>();
};

// "==== title " padded with "=" to 72 bytes.
std::string rule(std::string_view title);
// Adds at most 60 items, indented, then a line telling how many more there are.
void addList(Section& sec, const std::vector<std::string>& items);
// At most n items joined with "; ", then a note of how many more there are.
std::string joinShort(const std::vector<std::string>& items, size_t n);
// A byte count for people, in binary units.
std::string sizeStr(int64_t n);

}  // namespace velmar
