// GRF entry names are raw bytes in the game's Korean code page; the manifest carries
// them as text: ASCII as is, clean EUC-KR decoded, anything else as "hex:" digits.
#include <optional>

#include "euckr.h"
#include "manifest.h"
#include "util/format.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {
namespace {

constexpr std::string_view kHexPrefix = "hex:";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The decoded text when it maps back to exactly the same bytes.
std::optional<std::string> DecodeLossless(std::string_view raw) {
  bool ok = false;
  std::string text = euckr::Decode(raw, &ok);
  if (!ok || !utf8::IsValid(text) || Contains(text, kReplacement)) return std::nullopt;
  std::optional<std::string> back = euckr::Encode(text);
  if (!back || *back != raw) return std::nullopt;
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> DecodeHex(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = HexValue(digits[i]);
    int lo = HexValue(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace

std::string nameToString(std::string_view raw) {
  if (!HasNonAscii(raw)) return std::string(raw);
  if (std::optional<std::string> text = DecodeLossless(raw)) return *text;
  static const char kDigits[] = "0123456789abcdef";
  std::string out(kHexPrefix);
  for (unsigned char c : raw) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

std::string stringToName(std::string_view s) {
  if (StartsWith(s, kHexPrefix)) {
    if (std::optional<std::string> raw = DecodeHex(s.substr(kHexPrefix.size()))) return *raw;
  }
  if (!HasNonAscii(s)) return std::string(s);
  if (std::optional<std::string> raw = euckr::Encode(s)) return *raw;
  return std::string(s);
}

}  // namespace velmar
