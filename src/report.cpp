#include "report.h"

namespace velmar {

Section& Report::Section(std::string_view title) {
  for (auto& s : Sections) {
    if (s->Title == title) return *s;
  }
  Sections.push_back(std::make_unique<class Section>(std::string(title)));
  return *Sections.back();
}

std::vector<std::string> Report::resultLines() const {
  std::vector<std::string> lines;
  if (Problems.empty() && Warnings.empty()) {
    lines.emplace_back("No problems found.");
    return lines;
  }
  if (!Problems.empty()) {
    lines.push_back(Sprintf("PROBLEMS (%d):", Problems.size()));
    for (const auto& p : Problems) lines.push_back("  [X] " + p);
  }
  if (!Warnings.empty()) {
    lines.push_back(Sprintf("WARNINGS (%d):", Warnings.size()));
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
    if (sec->Lines.empty()) continue;
    line("");
    line(rule(sec->Title));
    for (const auto& l : sec->Lines) {
      for (char c : l) {
        if (c == '\n')
          out += "\r\n";
        else
          out += c;
      }
      out += "\r\n";
    }
  }
  return out;
}

std::string rule(std::string_view title) {
  std::string r = "==== ";
  r += title;
  r += ' ';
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
    out += items[i];
  }
  if (items.size() > n) out += Sprintf("; ... (+%d more, see details below)", items.size() - n);
  return out;
}

std::string sizeStr(int64_t n) {
  constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
  if (n >= kGB) return Sprintf("%.2f GB", static_cast<double>(n) / kGB);
  if (n >= kMB) return Sprintf("%.1f MB", static_cast<double>(n) / kMB);
  if (n < kKB) return Sprintf("%d bytes", n);
  return Sprintf("%.1f KB", static_cast<double>(n) / kKB);
}

}  // namespace velmar
