// What each fuzz target does with one input. The fuzz targets and the test that replays
// saved crash inputs (tests/fuzz-regressions/) share these functions, so a fixed crash
// stays covered by the ordinary test run.
//
// The functions of the newer targets also check what they computed against a plain
// model of the rules, written apart from the checker's code; they return a description of the first difference, or an empty
// string. The fuzz targets abort on a non-empty answer, the replay test fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check_crashlogs.h"
#include "check_dataini.h"
#include "grf.h"
#include "main_options.h"
#include "manifest.h"
#include "manifest_patterns.h"
#include "platform/platform.h"
#include "report.h"
#include "util/format.h"
#include "util/path.h"
#include "util/text.h"
#include "util/utf8.h"

// For the models' inner loops: their branches tell the fuzzer nothing about the
// checker's code and only slow it down.
#if defined(__clang__)
#define VELMAR_FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define VELMAR_FUZZ_NO_COVERAGE
#endif

namespace velmar::fuzz {

// A fuzz input's bytes as text.
inline std::string_view asText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Ends the fuzz run when a target's check found a difference, naming the target.
inline void abortOnFault(const char* target, const std::string& fault) {
  if (fault.empty()) return;
  std::fprintf(stderr, "%s: %s\n", target, fault.c_str());
  std::abort();
}

// Opens the archive at `path` and reads every entry's data.
inline void readWholeArchive(const std::string& path) {
  auto opened = OpenGRF(path);
  if (!opened.ok()) return;
  std::vector<uint8_t> buf;
  for (const GRFEntry& e : opened.value->Entries) (void)opened.value->EntryCRC(e, &buf);
}

inline void readManifest(std::string_view data) { (void)parseManifest(data); }

// Splits at every `sep`; n separators give n + 1 parts.
inline std::vector<std::string> splitAll(std::string_view data, char sep) {
  std::vector<std::string> parts(1);
  for (char c : data) {
    if (c == sep) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

// ---- DATA.INI --------------------------------------------------------------------------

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
  const std::vector<std::string> lines = {"", ini + " load order: " + Join(order, ", ")};
  if (sec.Lines != lines) {
    return "load order " + Quote(sec.Lines.empty() ? "(none)" : sec.Lines.back()) + ", expected " +
           Quote(lines.back());
  }
  // Entry by entry: at most one problem each, in their order. For a plain file name the
  // folder's content (prepareClientFolder and DATA.INI itself) tells which.
  auto plainName = [](std::string_view v) {
    return v.find_first_not_of(".") != std::string_view::npos &&
           v.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._ -") ==
               std::string_view::npos;
  };
  size_t next = 0;
  for (const std::string& entry : order) {
    const std::string value = entry.substr(entry.find('=') + 1);
    const std::string missing = ini + " loads " + value + ", but that file does not exist";
    const std::string empty = ini + " loads " + value + ", but that file is empty";
    std::string got;
    if (next < r.Problems.size() && (r.Problems[next] == missing || r.Problems[next] == empty)) got = r.Problems[next++];
    if (!plainName(value)) continue;
    const std::string lower = AsciiLower(value);
    const bool there = lower == "data.grf" || lower == "rdata.grf" || lower == "data.ini";
    const std::string want = lower == "empty.grf" ? empty : there ? "" : missing;
    if (got != want) return Sprintf("for %s the problem is %s, expected %s", Quote(entry), Quote(got), Quote(want));
  }
  if (next < r.Problems.size()) return "unexpected problem " + Quote(r.Problems[next]);
  return {};
}

// ---- Path patterns -----------------------------------------------------------------------

// The pattern language modelled plainly: a pattern is compiled to steps over the lower-cased text, and
// the path is matched by a table over (byte position, step) pairs. "?", "*" and "**"
// take whole code points (an invalid byte counting alone), a literal takes bytes.
struct refPattern {
  enum Kind : uint8_t { kByte, kOne, kStar, kAnyStar };
  std::vector<std::pair<Kind, char>> steps;
  bool anyDepth = false;
};

inline bool refCompile(std::string_view raw, refPattern& p) {
  std::string text(raw);
  std::replace(text.begin(), text.end(), '\\', '/');
  text = utf8::ToLower(TrimSpace(text));
  if (text.empty()) return false;
  p.anyDepth = text.find('/') == std::string::npos;
  if (!p.anyDepth && text[0] == '/') text.erase(0, 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "**") == 0) {
      p.steps.push_back({refPattern::kAnyStar, 0});
      ++i;
    } else if (text[i] == '*') {
      p.steps.push_back({refPattern::kStar, 0});
    } else if (text[i] == '?') {
      p.steps.push_back({refPattern::kOne, 0});
    } else {
      p.steps.push_back({refPattern::kByte, text[i]});
    }
  }
  return true;
}

// `s` is the path lower-cased with utf8::ToLower.
VELMAR_FUZZ_NO_COVERAGE inline bool refMatch(const refPattern& p, std::string_view s) {
  const size_t n = s.size(), m = p.steps.size();
  std::vector<uint8_t> reach((n + 1) * (m + 1));
  auto at = [&](size_t j, size_t k) -> uint8_t& { return reach[j * (m + 1) + k]; };
  for (size_t j = 0; j <= n; ++j) {
    // Without "/" in the pattern it may start at the path or after any "/".
    if (j == 0 || (p.anyDepth && s[j - 1] == '/')) at(j, 0) = 1;
    for (size_t k = 0; k < m; ++k) {
      if (at(j, k) && p.steps[k].first != refPattern::kByte && p.steps[k].first != refPattern::kOne) at(j, k + 1) = 1;
    }
    if (j == n) break;
    size_t len = 1;
    if (static_cast<unsigned char>(s[j]) >= 0x80) len = std::max<size_t>(1, utf8::ValidSequenceLength(s, j));
    for (size_t k = 0; k < m; ++k) {
      if (!at(j, k)) continue;
      switch (p.steps[k].first) {
        case refPattern::kByte:
          if (s[j] == p.steps[k].second) at(j + 1, k + 1) = 1;
          break;
        case refPattern::kOne:
          if (s[j] != '/') at(j + len, k + 1) = 1;
          break;
        case refPattern::kStar:
          if (s[j] != '/') at(j + len, k) = 1;
          break;
        case refPattern::kAnyStar:
          at(j + len, k) = 1;
          break;
      }
    }
  }
  return at(n, m);
}

// The input's lines up to the first empty one are patterns, the lines after it paths.
inline std::string matchPatterns(std::string_view data) {
  constexpr size_t kMaxEach = 24;  // keeps every input quick: at most 24 x 24 pairs
  std::vector<std::string> patterns, paths;
  bool inPaths = false;
  for (std::string& line : splitAll(data, '\n')) {
    if (!inPaths && line.empty()) inPaths = true;
    else if (!inPaths && patterns.size() < kMaxEach) patterns.push_back(std::move(line));
    else if (inPaths && paths.size() < kMaxEach) paths.push_back(std::move(line));
  }
  const matcher all = newMatcher(patterns);
  std::vector<refPattern> refs;
  for (const std::string& raw : patterns) {
    if (refPattern p; refCompile(raw, p)) refs.push_back(std::move(p));
  }
  if (all.res.size() != refs.size()) return Sprintf("%d patterns compiled, expected %d", all.res.size(), refs.size());
  for (const std::string& path : paths) {
    const std::string lowered = utf8::ToLower(path);
    bool any = false;
    for (const refPattern& p : refs) any = any || refMatch(p, lowered);
    if (all.Match(path) != any) {
      // Name the pattern that decides.
      for (const std::string& raw : patterns) {
        refPattern p;
        if (!refCompile(raw, p)) continue;
        const bool want = refMatch(p, lowered);
        if (newMatcher({raw}).Match(path) != want) {
          return Sprintf("pattern %s %s path %s", Quote(raw), want ? "does not match" : "matches", Quote(path));
        }
      }
      return Sprintf("the matcher says %v for path %s, its patterns one by one %v", !any, Quote(path), any);
    }
    if (all.MatchLowered(lowered) != any) return "MatchLowered differs from Match for " + Quote(path);
  }
  return {};
}

// ---- Crash-log key lines -------------------------------------------------------------

// The crash-log key-line rules modelled plainly.
inline std::vector<std::string> expectedKeyLines(std::string_view log) {
  static constexpr std::string_view kTelling[] = {"exception", "eip",       "version", "access violation",
                                                  "missing",   "not found", ".grf",    "error"};
  std::vector<std::string> lines(1), out;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n') continue;  // CR LF is LF
    if (log[i] == '\n') lines.emplace_back();
    else lines.back() += log[i];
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

// ---- Command line ------------------------------------------------------------------------

// The option rules modelled plainly: the final value of every option that appeared (all
// values of the repeatable ones), the positional arguments, and whether it failed.
struct refCommandLine {
  std::map<std::string, std::vector<std::string>> given;
  std::vector<std::string> positional;
  bool help = false, failed = false;
};

inline refCommandLine refParse(const std::vector<std::string>& args) {
  static const std::map<std::string, bool> kOptions = {
      {"make-manifest", true}, {"o", false},          {"label", false},    {"no-content-crc", true},
      {"manifest", false},     {"exe", false},        {"deep", true},      {"offline", true},
      {"no-system", true},     {"no-pause", true},    {"text", true},      {"ignore", false},
      {"presence-only", false}};
  static const std::map<std::string, std::string> kBools = {
      {"1", "true"},  {"t", "true"},   {"T", "true"},   {"true", "true"},   {"TRUE", "true"},   {"True", "true"},
      {"0", "false"}, {"f", "false"},  {"F", "false"},  {"false", "false"}, {"FALSE", "false"}, {"False", "false"}};
  refCommandLine out;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;
    if (a == "--") {
      ++i;
      break;
    }
    const std::string body = a.substr(a[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') return out.failed = true, out;
    const size_t eq = body.find('=');
    const std::string name = body.substr(0, eq);
    const auto def = kOptions.find(name);
    if (def == kOptions.end()) {
      (name == "h" || name == "help" ? out.help : out.failed) = true;
      return out;
    }
    std::string value;
    if (def->second) {
      value = "true";
      if (eq != std::string::npos) {
        const auto spelled = kBools.find(body.substr(eq + 1));
        if (spelled == kBools.end()) return out.failed = true, out;
        value = spelled->second;
      }
    } else if (eq != std::string::npos) {
      value = body.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return out.failed = true, out;
    }
    std::vector<std::string>& values = out.given[name];
    if (name != "ignore" && name != "presence-only") values.clear();
    values.push_back(value);
  }
  out.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

// The input holds the arguments after the program name, each ended by NUL (the last
// one may also end with the input).
inline std::string parseArguments(std::string_view data) {
  std::vector<std::string> args = splitAll(data, '\0');
  if (args.back().empty()) args.pop_back();
  const ParsedCommandLine p = parseCommandLine(args);
  const refCommandLine want = refParse(args);
  if (p.help != want.help) return Sprintf("help is %v, expected %v", p.help, want.help);
  if (static_cast<bool>(p.err) != want.failed) {
    return Sprintf("error %s, expected %s", Quote(p.err ? p.err.message() : "(none)"), want.failed ? "one" : "none");
  }
  if (p.err && p.err.message().empty()) return "an error without a message";
  if (p.help || p.err) return {};

  const CommandLine& cl = p.cl;
  if (cl.positional != want.positional) return Sprintf("%d positional arguments, expected %d", cl.positional.size(), want.positional.size());
  std::set<std::string> names;
  for (const auto& [name, values] : want.given) names.insert(name);
  if (cl.given != names) return Sprintf("%d options given, expected %d", cl.given.size(), names.size());
  auto last = [&](const char* name, const std::string& otherwise) {
    const auto it = want.given.find(name);
    return it == want.given.end() ? otherwise : it->second.back();
  };
  auto flag = [&](const char* name) { return last(name, "false") == "true"; };
  auto all = [&](const char* name) {
    const auto it = want.given.find(name);
    return it == want.given.end() ? std::vector<std::string>() : it->second;
  };
  const std::pair<const char*, bool> flags[] = {
      {"make-manifest", cl.makeManifest}, {"no-content-crc", cl.noContentCRC}, {"deep", cl.deep},
      {"offline", cl.offline},            {"no-system", cl.noSystem},          {"no-pause", cl.noPause},
      {"text", cl.text}};
  for (const auto& [name, value] : flags) {
    if (value != flag(name)) return Sprintf("-%s is %v, expected %v", name, value, flag(name));
  }
  const std::pair<const char*, std::string> strings[] = {
      {"o", last("o", "velmar-manifest.json.gz")}, {"label", last("label", "")},
      {"manifest", last("manifest", "")},          {"exe", last("exe", "Velmar.exe")}};
  const std::string values[] = {cl.out, cl.label, cl.manifest, cl.exe};
  for (size_t k = 0; k < std::size(strings); ++k) {
    if (values[k] != strings[k].second) {
      return Sprintf("-%s is %s, expected %s", strings[k].first, Quote(values[k]), Quote(strings[k].second));
    }
  }
  if (cl.ignore.values != all("ignore")) return "the -ignore values differ";
  if (cl.presenceOnly.values != all("presence-only")) return "the -presence-only values differ";
  const bool window = !cl.text && !cl.makeManifest && names.empty() && cl.positional.size() <= 1;
  if (wantsWindow(cl) != window) return Sprintf("wantsWindow is %v, expected %v", !window, window);
  return {};
}

}  // namespace velmar::fuzz
