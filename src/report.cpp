/*
 * Collects findings and section lines under size limits and renders them as text. Problems and
 * warnings pass admit, which bounds them by format, while section lines are bounded by bytes in
 * Section::keep. Both add to one shared budget, but only section lines are dropped because of it.
 * Text puts the result block before the sections and ends with a note of what was dropped.
 */
#include "report.h"

#include "util/utf8.h"

namespace velmar {

// The limit is tested before the line is added, so the last line kept may carry the total past it.
// A section without a budget keeps everything.
void Section::keep(std::string line) {
  if (budget_ != nullptr) {
    if (budget_->used >= kReportLimit) {
      ++budget_->dropped;
      return;
    }
    budget_->used += line.size();
  }
  Lines.push_back(std::move(line));
}

// Kinds are told apart by the format text, not the finished line. The 101st finding appends "...
// and 1 more", and the 102nd rewrites that line to 2 through its stored index, so nothing before
// it in the list may be removed or moved.
bool Report::admit(kindCounts& kinds, std::vector<std::string>& list, std::string_view format) {
  auto it = kinds.find(format);
  if (it == kinds.end()) it = kinds.emplace(std::string(format), kindCount{}).first;
  kindCount& k = it->second;
  ++k.seen;
  if (k.seen <= kKindLimit) return true;
  const std::string more = Sprintf("... and %d more of this kind", k.seen - kKindLimit);
  if (k.seen == kKindLimit + 1) {
    k.moreLine = list.size();
    list.push_back(more);
  } else {
    list[k.moreLine] = more;
  }
  return false;
}

void Report::keep(std::vector<std::string>& list, std::string line) {
  budget_->used += line.size();
  list.push_back(std::move(line));
}

Section& Report::Section(std::string_view title) {
  for (auto& s : Sections) {
    if (s->Title == title) return *s;
  }
  // Each section is allocated separately, so references handed out earlier stay valid when the
  // vector grows.
  Sections.push_back(std::make_unique<class Section>(std::string(title), budget_.get()));
  return *Sections.back();
}

namespace {

// Findings listed plus those past the bound of their kind, without the "and N more" lines.
template <typename Kinds>
size_t findingCount(const std::vector<std::string>& list, const Kinds& kinds) {
  size_t n = list.size();
  for (const auto& [format, k] : kinds) {
    // The list's own "more" line stands for one finding, hence the -1: 130 seen gives 101 lines
    // plus 29.
    if (k.seen > kKindLimit) n += k.seen - kKindLimit - 1;
  }
  return n;
}

}  // namespace

size_t Report::problemCount() const { return findingCount(Problems, problemKinds_); }
size_t Report::warningCount() const { return findingCount(Warnings, warningKinds_); }

std::vector<std::string> Report::resultLines() const {
  std::vector<std::string> lines;
  if (Problems.empty() && Warnings.empty()) {
    lines.emplace_back("No problems found.");
    return lines;
  }
  if (!Problems.empty()) {
    lines.push_back(Sprintf("PROBLEMS (%d):", problemCount()));
    for (const auto& p : Problems) lines.push_back("  [X] " + p);
  }
  if (!Warnings.empty()) {
    lines.push_back(Sprintf("WARNINGS (%d):", warningCount()));
    for (const auto& w : Warnings) lines.push_back("  [!] " + w);
  }
  return lines;
}

std::string Report::Text() const {
  std::string out;
  auto line = [&out](std::string_view s) {
    out += s;
    out += "\r\n";
  };
  for (const auto& h : Header) line(h);
  line("");
  line(rule("RESULT"));
  for (const auto& l : resultLines()) line(l);
  for (const auto& sec : Sections) {
    // Looking a section up creates it, so one that got no lines is left out here.
    if (sec->Lines.empty()) continue;
    line("");
    line(rule(sec->Title));
    for (const auto& l : sec->Lines) {
      // A line end in the checker's own format text ends a report line too.
      for (char c : l) {
        if (c == '\n')
          out += "\r\n";
        else
          out += c;
      }
      out += "\r\n";
    }
  }
  if (budget_->dropped > 0) {
    line("");
    line(Sprintf("==== REPORT CUT: %d more line(s) left out to keep the report under %s ====", budget_->dropped,
                 sizeStr(kReportLimit)));
  }
  return out;
}

std::string rule(std::string_view title) {
  std::string r = "==== ";
  r += title;
  r += ' ';
  // "RESULT" makes 12 bytes and gets 60 more; a title that already reaches 72 is not cut.
  if (r.size() < 72) r.append(72 - r.size(), '=');
  return r;
}

void addList(Section& sec, const std::vector<std::string>& items) {
  constexpr size_t kShown = 60;
  for (size_t i = 0; i < items.size() && i < kShown; ++i) sec.Add("    %s", items[i]);
  if (items.size() > kShown) sec.Add("    ... and %d more", items.size() - kShown);
}

std::string joinShort(const std::vector<std::string>& items, size_t n) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < n; ++i) {
    if (i > 0) out += "; ";
    // A longer item is cut where the line is shown; a text past the bound is all it needs.
    out += utf8::PrefixCodePoints(items[i], kShownTextLimit + 1);
  }
  if (items.size() > n) out += Sprintf("; ... (+%d more, see details below)", items.size() - n);
  return out;
}

std::string sizeStr(int64_t n) {
  constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
  // The unit is chosen before rounding, so 1048575 bytes shows as "1024.0 KB", not "1.0 MB".
  if (n >= kGB) return Sprintf("%.2f GB", static_cast<double>(n) / kGB);
  if (n >= kMB) return Sprintf("%.1f MB", static_cast<double>(n) / kMB);
  if (n < kKB) return Sprintf("%d bytes", n);
  return Sprintf("%.1f KB", static_cast<double>(n) / kKB);
}

}  // namespace velmar
