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

}  // namespace velmar::fuzz
