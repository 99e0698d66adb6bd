#include "euckr.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace velmar::euckr {
namespace {

constexpr unsigned kFirstLead = 0x81;
constexpr unsigned kLastLead = 0xFE;
constexpr unsigned kFirstTrail = 0x41;
constexpr unsigned kLastTrail = 0xFE;
constexpr unsigned kTrailsPerLead = kLastTrail - kFirstTrail + 1;
constexpr char32_t kReplacement = 0xFFFD;

// Code point per pointer, 0 where the pointer has no mapping.
constexpr std::uint16_t kIndex[] = {
#include "euckr_table.inc"
};
static_assert(std::size(kIndex) == (kLastLead - kFirstLead + 1) * kTrailsPerLead);

bool IsAscii(unsigned char byte) { return byte < 0x80; }

// Every code point this codec produces (the index and U+FFFD) lies in the BMP.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The code point of a lead byte and the byte after it, or 0 when the pair has none.
char32_t LookUp(unsigned char lead, unsigned char trail) {
  if (trail < kFirstTrail || trail > kLastTrail) return 0;
  return kIndex[(lead - kFirstLead) * kTrailsPerLead + (trail - kFirstTrail)];
}

// Pointer + 1 for each BMP code point, 0 where it has none. Built on first use
// (once, thread-safely, as a function-local static) because only names with
// Hangul need it. Filled from the last pointer down so that the first pointer
// wins, as the encoder must pick it should a code point appear twice.
struct ReverseIndex {
  std::array<std::uint16_t, 0x10000> pointerPlusOne{};

  ReverseIndex() {
    for (std::size_t pointer = std::size(kIndex); pointer-- > 0;) {
      if (kIndex[pointer] != 0) {
        pointerPlusOne[kIndex[pointer]] = static_cast<std::uint16_t>(pointer + 1);
      }
    }
  }
};

std::optional<unsigned> PointerOf(char32_t cp) {
  static const ReverseIndex reverse;
  if (cp >= reverse.pointerPlusOne.size()) return std::nullopt;
  const unsigned pointerPlusOne = reverse.pointerPlusOne[cp];
  if (pointerPlusOne == 0) return std::nullopt;
  return pointerPlusOne - 1;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Reads one code point of well-formed UTF-8 at text[pos] and moves pos past it.
// Overlong forms, surrogates, values above U+10FFFF and cut-off sequences fail.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto first = static_cast<unsigned char>(text[pos]);
  if (first < 0x80) {
    ++pos;
    return first;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2, cp = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, cp = first & 0x0F;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, cp = first & 0x07;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  if (second < low || second > high) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(text[pos + k]);
    if (!IsContinuation(byte)) return std::nullopt;
    cp = (cp << 6) | (byte & 0x3F);
  }
  pos += length;
  return cp;
}

}  // namespace

std::string Decode(std::string_view bytes, bool* ok) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  bool clean = true;
  auto fail = [&] {
    AppendUtf8(out, kReplacement);
    clean = false;
  };
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[pos++]);
    if (IsAscii(byte)) {
      out.push_back(static_cast<char>(byte));
    } else if (byte < kFirstLead || byte > kLastLead || pos == bytes.size()) {
      fail();  // not a lead byte, or a lead byte with nothing after it
    } else {
      const auto trail = static_cast<unsigned char>(bytes[pos]);
      const char32_t cp = LookUp(byte, trail);
      if (cp != 0) {
        AppendUtf8(out, cp);
      } else {
        fail();
      }
      // A trail byte that breaks the pair but is ASCII is read again as its own character.
      if (cp != 0 || !IsAscii(trail)) ++pos;
    }
  }
  if (ok != nullptr) *ok = clean;
  return out;
}

std::optional<std::string> Encode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto cp = NextCodePoint(utf8, pos);
    if (!cp) return std::nullopt;
    if (*cp < 0x80) {
      out.push_back(static_cast<char>(*cp));
      continue;
    }
    const auto pointer = PointerOf(*cp);
    if (!pointer) return std::nullopt;
    out.push_back(static_cast<char>(*pointer / kTrailsPerLead + kFirstLead));
    out.push_back(static_cast<char>(*pointer % kTrailsPerLead + kFirstTrail));
  }
  return out;
}

}  // namespace velmar::euckr
