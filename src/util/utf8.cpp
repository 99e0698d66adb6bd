/*
 * Walks UTF-8 text one character at a time to check, count, lower, compare or escape it.
 * ValidSequenceLength decides where a character ends; on its 0 the walking and counting loops step
 * one byte, so broken input can't stall them. ForEach adds decoding and marks invalid bytes with
 * the top bit, which callbacks must test before they treat the value as a code point. ToLower and
 * Escape wrap the appending forms, which copy a leading ASCII run before they decode the rest.
 */
#include "util/utf8.h"

#include <algorithm>
#include <cstdint>

namespace velmar::utf8 {
namespace {

struct CaseMapping {
  char32_t from;
  char32_t to;
};
#include "util/case_tables.inc"

// A binary search, so the table must be sorted by `from` in ascending order; a code point without
// an entry maps to itself.
template <size_t N>
char32_t Map(const CaseMapping (&table)[N], char32_t cp) {
  auto it = std::lower_bound(std::begin(table), std::end(table), cp,
                             [](const CaseMapping& m, char32_t c) { return m.from < c; });
  return (it != std::end(table) && it->from == cp) ? it->to : cp;
}

// n must come from ValidSequenceLength for the same i, since nothing is checked here. EA B0 80
// gives 0xA000 | 0xC00 | 0 = U+AC00.
char32_t Decode(std::string_view s, size_t i, size_t n) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (n) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Calls f(code point, byte length) for each character; invalid bytes come as
// (byte value | 0x80000000, 1) so callers can pass them through untouched.
template <typename F>
void ForEach(std::string_view s, F f) {
  size_t i = 0;
  while (i < s.size()) {
    size_t n = ValidSequenceLength(s, i);
    if (n == 0) {
      f(static_cast<char32_t>(0x80000000u | static_cast<unsigned char>(s[i])), size_t{1});
      ++i;
    } else {
      f(Decode(s, i, n), n);
      i += n;
    }
  }
}

// Code points end at 0x10FFFF, so the top bit is free to mark a raw byte, whose value stays in the
// low 8 bits.
constexpr char32_t kInvalidFlag = 0x80000000u;

bool IsShownAsEscape(char32_t cp) {
  return (cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

void AppendHex(std::string& out, uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
}

// Printable ASCII and tab need no decoding, and are nearly all the text shown.
bool IsPlainByte(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; }

}  // namespace

size_t ValidSequenceLength(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms and F5 upward would pass U+10FFFF, so they end in
  // the last branch. The narrowed second byte drops the rest: overlong forms after E0 and F0,
  // surrogates after ED, values above U+10FFFF after F4.
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c == 0xE0)
    n = 3, lo = 0xA0;
  else if (c == 0xED)
    n = 3, hi = 0x9F;
  else if (c >= 0xE1 && c <= 0xEF)
    n = 3;
  else if (c == 0xF0)
    n = 4, lo = 0x90;
  else if (c == 0xF4)
    n = 4, hi = 0x8F;
  else if (c >= 0xF1 && c <= 0xF3)
    n = 4;
  else
    return 0;
  // Must come before the reads below, which reach up to s[i + n - 1].
  if (i + n > s.size()) return 0;
  unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
  if (c1 < lo || c1 > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    unsigned char ck = static_cast<unsigned char>(s[i + k]);
    if (ck < 0x80 || ck > 0xBF) return 0;
  }
  return n;
}

bool IsValid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = ValidSequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t CountCodePoints(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    size_t n = ValidSequenceLength(s, i);
    i += n == 0 ? 1 : n;
  }
  return count;
}

std::string_view PrefixCodePoints(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    size_t len = ValidSequenceLength(s, i);
    i += len == 0 ? 1 : len;
  }
  // i stands between characters, so no valid sequence is cut: "a" and a Hangul syllable, two code
  // points, take 1 + 3 = 4 bytes.
  return s.substr(0, i);
}

void Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendLower(out, s);
  return out;
}

void AppendLower(std::string& out, std::string_view s) {
  // Paths are mostly ASCII, which needs no decoding.
  size_t ascii = 0;
  while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
  const size_t from = out.size();
  out.append(s.substr(0, ascii));
  // Starts at the old end of out, so text the caller already had there keeps its case.
  for (size_t i = from; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
  }
  ForEach(s.substr(ascii), [&](char32_t cp, size_t) {
    if (cp & kInvalidFlag) {
      out += static_cast<char>(cp & 0xFF);
    } else if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else {
      Append(out, Map(kLowerTable, cp));
    }
  });
}

bool EqualFold(std::string_view a, std::string_view b) {
  auto fold = [](std::string_view s) {
    std::u32string out;
    // Invalid bytes keep their flag, so a lone byte FF doesn't equal U+00FF.
    ForEach(s, [&](char32_t cp, size_t) { out += (cp & kInvalidFlag) ? cp : Map(kFoldTable, cp); });
    return out;
  };
  // Equal bytes need no folding, but different lengths prove nothing: U+017F takes two bytes and
  // folds with the one-byte "S".
  if (a.size() == b.size() && a == b) return true;
  return fold(a) == fold(b);
}

std::string Escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s);
  return out;
}

void AppendEscaped(std::string& out, std::string_view s) {
  size_t plain = 0;
  while (plain < s.size() && IsPlainByte(static_cast<unsigned char>(s[plain]))) ++plain;
  out.append(s.substr(0, plain));
  // ForEach hands over values and lengths, not positions, so i follows as the offset in the whole
  // of s and must grow by n on every path.
  size_t i = plain;
  ForEach(s.substr(plain), [&](char32_t cp, size_t n) {
    if (cp & kInvalidFlag) {
      out += "\\x";
      AppendHex(out, cp & 0xFF, 2);
    } else if (cp < 0x80 && IsShownAsEscape(cp)) {
      out += "\\x";
      AppendHex(out, cp, 2);
    } else if (IsShownAsEscape(cp)) {
      out += "\\u";
      AppendHex(out, cp, 4);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  });
}

}  // namespace velmar::utf8
