// What every fuzz target shares. A target's work on one input lives in a header of its
// own (fuzz/<target>_target.h), which the fuzz target and the test that replays saved
// crash inputs (tests/fuzz-regressions/) both include, so a fixed crash stays covered by
// the ordinary test run.
//
// The newer targets also check what they computed against a plain model of the rules,
// written apart from the checker's code, kept beside the target; they return a
// description of the first difference, or an empty string. The fuzz targets abort on a
// non-empty answer, the replay test fails.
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

#include "platform/platform.h"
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

// Splits at every `sep`; n separators give n + 1 parts.
inline std::vector<std::string> splitAll(std::string_view data, char sep) {
  std::vector<std::string> parts(1);
  for (char c : data) {
    if (c == sep)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// The first character of shown text that could move the cursor, hide text or forge a
// line, described, or an empty string. Shown text is valid UTF-8 with no control
// character but tab, no bidirectional control and no line or paragraph separator; with
// `lineEnds` it may also hold line ends, each as "\r\n". Written apart from the escaping
// step, as the property it must meet.
inline std::string rawControlIn(std::string_view text, bool lineEnds) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (lineEnds && text.substr(i, 2) == "\r\n") {
      i += 2;
      continue;
    }
    if ((b < 0x20 && b != '\t') || b == 0x7F) return Sprintf("raw byte 0x%X at %d", b, i);
    const size_t n = utf8::ValidSequenceLength(text, i);
    if (n == 0) return Sprintf("invalid UTF-8 byte 0x%X at %d", b, i);
    const std::string_view seq = text.substr(i, n);
    const bool c1 = b == 0xC2 && static_cast<unsigned char>(seq[1]) < 0xA0;
    const bool separatorOrBidi = seq >= "\xE2\x80\xA8" && seq <= "\xE2\x80\xAE";
    const bool isolate = seq >= "\xE2\x81\xA6" && seq <= "\xE2\x81\xA9";
    if (c1 || separatorOrBidi || isolate) return Sprintf("raw control %s at %d", Quote(seq), i);
    i += n;
  }
  return {};
}

// The escaping step's own properties over any text: it shows no raw control, showing
// twice changes nothing, and text that needs no escape stays byte for byte.
inline std::string escapeFaults(std::string_view text) {
  const std::string shown = utf8::Escape(text);
  if (std::string fault = rawControlIn(shown, false); !fault.empty()) return "escaped text holds a " + fault;
  if (utf8::Escape(shown) != shown) return "escaping twice changes " + Quote(shown);
  if (rawControlIn(text, false).empty() && shown != text) return "printable text changed to " + Quote(shown);
  return {};
}

}  // namespace velmar::fuzz
