// The result record of one check run and how it is rendered: the result block, the
// full report text, the clipboard summary, and saving to disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/format.h"

namespace velmar {

// The clipboard summary's size in bytes: what fits a bug-report form.
inline constexpr size_t kSummaryLimit = 6000;

class Section {
 public:
  explicit Section(std::string title) : Title(std::move(title)) {}

  // Formats printf-style and appends the line; outside text goes in as a "%s" argument.
  template <typename... Args>
  void Add(std::string_view format, const Args&... args) {
    Lines.push_back(Sprintf(format, args...));
  }

  std::string Title;
  std::vector<std::string> Lines;
};

class Report {
 public:
  template <typename... Args>
  void Problem(std::string_view format, const Args&... args) {
    Problems.push_back(Sprintf(format, args...));
  }
  template <typename... Args>
  void Warn(std::string_view format, const Args&... args) {
    Warnings.push_back(Sprintf(format, args...));
  }
  // The section with exactly this title, appended empty when there is none yet.
  class Section& Section(std::string_view title);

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
