#include "euckr.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#if !defined(_WIN32)
#include <iconv.h>
#endif

namespace velmar::euckr {
namespace {

using namespace std::string_view_literals;

constexpr int kMappedPointers = 17048;

// Written independently of the codec so that a fault in its encoder shows here.
std::string Utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t cp : text) {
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
  return out;
}

std::string Pair(int lead, int trail) { return {static_cast<char>(lead), static_cast<char>(trail)}; }

// The decoded text, or nullopt when the decoder reported an error.
std::optional<std::string> DecodeStrict(std::string_view bytes) {
  bool ok = false;
  std::string text = Decode(bytes, &ok);
  if (!ok) return std::nullopt;
  return text;
}

TEST(EucKrDecode, Cases) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::u32string_view text;
    bool ok;
  };
  const Case cases[] = {
      {"empty", ""sv, U"", true},
      {"ASCII, NUL and DEL included", "data\\a.spr\0\x7F"sv, U"data\\a.spr\0\x7F"sv, true},
      {"KS X 1001 Hangul", "\xB0\xA1"sv, U"\uAC00", true},
      {"extension Hangul", "\x8C\x63"sv, U"\uB620", true},
      {"first pointer", "\x81\x41"sv, U"\uAC02", true},
      {"last mapped pointer (hanja)", "\xFD\xFE"sv, U"\u8A70", true},
      {"euro and registered signs", "\xA2\xE6\xA2\xE7"sv, U"\u20AC\u00AE", true},
      {"mixed name", "data\\\xB1\xB8\\\x8C\x63.bmp"sv, U"data\\\uAD6C\\\uB620.bmp", true},
      {"0x80 alone",
       "A\x80"
       "B"sv,
       U"A\uFFFDB", false},
      {"0xFF alone",
       "A\xFF"
       "B"sv,
       U"A\uFFFDB", false},
      {"lead at end of input", "\xB0\xA1\xB0"sv, U"\uAC00\uFFFD", false},
      {"ASCII trail of an unmapped pair is read again",
       "\xC7"
       "A"sv,
       U"\uFFFD"
       "A",
       false},
      {"ASCII trail in the extension's gap", "\x81[x"sv, U"\uFFFD[x", false},
      {"ASCII trail below the trail range",
       "\xB0"
       "0"sv,
       U"\uFFFD"
       "0",
       false},
      {"DEL as trail", "\xB0\x7F"sv, U"\uFFFD\x7F", false},
      {"non-ASCII trail of an unmapped pair is swallowed",
       "\xA2\xE8"
       "A"sv,
       U"\uFFFD"
       "A",
       false},
      {"user-defined row", "\xC9\xA1"sv, U"\uFFFD", false},
      {"0x80 as trail is swallowed",
       "\x81\x80"
       "A"sv,
       U"\uFFFD"
       "A",
       false},
      {"0xFF as trail is swallowed", "\xB0\xFF\xB0\xA1"sv, U"\uFFFD\uAC00", false},
      {"a lead as trail pairs up", "\xB0\xB0\xA1"sv, U"\uAC19\uFFFD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = !c.ok;  // must be overwritten either way
    EXPECT_EQ(Decode(c.bytes, &ok), Utf8(c.text));
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(Decode(c.bytes, nullptr), Utf8(c.text));
  }
}

TEST(EucKrEncode, Cases) {
  struct Case {
    const char* name;
    std::u32string_view text;
    std::optional<std::string_view> bytes;
  };
  const Case cases[] = {
      {"empty", U"", ""sv},
      {"ASCII, NUL included", U"a\\b.txt\0"sv, "a\\b.txt\0"sv},
      {"KS X 1001 Hangul", U"\uAC00", "\xB0\xA1"sv},
      {"extension Hangul", U"\uB620", "\x8C\x63"sv},
      {"euro sign", U"\u20AC", "\xA2\xE6"sv},
      {"mixed name", U"data\\\uAD6C\\\uB620.bmp", "data\\\xB1\xB8\\\x8C\x63.bmp"sv},
      {"C1 control", U"\u0080", std::nullopt},
      {"no-break space", U"\u00A0", std::nullopt},
      {"U+327E, only in glibc's EUC-KR", U"\u327E", std::nullopt},
      {"replacement character", U"a\uFFFD", std::nullopt},
      {"private use", U"\uE000", std::nullopt},
      {"outside the BMP", U"\U0001F600", std::nullopt},
      {"unmappable after mappable", U"\uAC00\u00A0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(Utf8(c.text)), c.bytes);
  }
}

TEST(EucKrEncode, RejectsMalformedUtf8) {
  const std::string_view inputs[] = {
      "\xB0\xA1"sv,      // EUC-KR bytes, not UTF-8
      "\x80"sv,          // continuation byte alone
      "\xC0\xAF"sv,      // overlong '/'
      "\xE0\x80\xAF"sv,  // overlong '/'
      "\xED\xA0\x80"sv,  // surrogate U+D800
      "\xEA\xB0"sv,      // U+AC00 cut off
      "\xEA\xB0"
      "A"sv,                 // U+AC00 with its last byte replaced
      "\xF4\x90\x80\x80"sv,  // above U+10FFFF
      "\xF8\x88\x80\x80\x80"sv,
      "\xFF"sv,
  };
  for (const std::string_view input : inputs) {
    EXPECT_EQ(Encode(input), std::nullopt) << ::testing::PrintToString(std::string(input));
  }
}

// Every mapped pair decodes to one character that encodes back to the same pair.
// The index maps no code point twice (the generator checks it), so no pair loses
// to an earlier pointer.
TEST(EucKrRoundTrip, EveryMappedPointer) {
  int mapped = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x41; trail <= 0xFE; ++trail) {
      const std::string pair = Pair(lead, trail);
      const auto text = DecodeStrict(pair);
      if (!text) continue;
      ++mapped;
      ASSERT_TRUE(text->size() == 2 || text->size() == 3) << lead << " " << trail;
      ASSERT_EQ(Encode(*text), pair) << lead << " " << trail;
    }
  }
  EXPECT_EQ(mapped, kMappedPointers);
}

// The reverse direction: only the index's code points encode, each to a pair that
// decodes back to it.
TEST(EucKrRoundTrip, EveryBmpCodePoint) {
  int encodable = 0;
  for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string text = Utf8(std::u32string(1, cp));
    const auto bytes = Encode(text);
    if (!bytes) continue;
    ++encodable;
    ASSERT_EQ(bytes->size(), 2u) << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(DecodeStrict(*bytes), text) << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_EQ(encodable, kMappedPointers);
}

#if !defined(_WIN32)
// glibc's converters as a second opinion on the whole table. Its "CP949" agrees
// with this codec on every one- and two-byte input, errors included. Its "EUC-KR"
// is plain KS X 1001 and parts from the standard in exactly three ways:
//   - it reads 0x80..0x9F as the C1 controls U+0080..U+009F, where the standard
//     has 0x80 as an error and 0x81..0x9F as lead bytes;
//   - it refuses the Unified Hangul Code extension (pairs whose lead or trail byte
//     is below 0xA1, such as 0x8C 0x63);
//   - it maps 0xA2 0xE8 to U+327E (added to KS X 1001 in 2002), a pair that the
//     standard and Windows leave unmapped.
// When encoding, glibc also drops the tag characters U+E0000..U+E007F silently
// instead of failing; the standard has no form for them.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (valid()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // iconv_open's failure value is (iconv_t)-1.
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)

  // The whole input converted, or nullopt when glibc refuses any of it.
  std::optional<std::string> Convert(std::string in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[32];
    char* inPtr = in.data();
    char* outPtr = out;
    std::size_t inLeft = in.size();
    std::size_t outLeft = sizeof out;
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    return std::string(out, outPtr);
  }

 private:
  iconv_t cd_;
};

bool IsC1(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

bool IsKnownGlibcEucKrDifference(const std::string& sample, const std::optional<std::string>& glibc,
                                 const std::optional<std::string>& ours) {
  const auto first = static_cast<unsigned char>(sample[0]);
  const auto second = static_cast<unsigned char>(sample.size() > 1 ? sample[1] : 0);
  if (glibc && (IsC1(first) || (sample.size() > 1 && IsC1(second)))) return true;
  if (!glibc && ours && sample.size() == 2 && (first < 0xA1 || second < 0xA1)) return true;
  return sample == "\xA2\xE8" && !ours && glibc == Utf8(U"\u327E");
}

// Every one-byte and two-byte input.
template <typename Visit>
void ForEachShortInput(Visit visit) {
  for (int first = 0; first <= 0xFF; ++first) {
    visit(std::string(1, static_cast<char>(first)));
    for (int second = 0; second <= 0xFF; ++second) visit(Pair(first, second));
  }
}

TEST(EucKrGlibc, Cp949DecodesEveryShortInputAlike) {
  Iconv cp949("UTF-8", "CP949");
  ASSERT_TRUE(cp949.valid());
  ForEachShortInput([&](const std::string& sample) {
    ASSERT_EQ(cp949.Convert(sample), DecodeStrict(sample)) << ::testing::PrintToString(sample);
  });
}

TEST(EucKrGlibc, EucKrDiffersOnlyWhereKnown) {
  Iconv eucKr("UTF-8", "EUC-KR");
  ASSERT_TRUE(eucKr.valid());
  int differences = 0;
  ForEachShortInput([&](const std::string& sample) {
    const auto glibc = eucKr.Convert(sample);
    const auto ours = DecodeStrict(sample);
    if (glibc == ours) return;
    ++differences;
    ASSERT_TRUE(IsKnownGlibcEucKrDifference(sample, glibc, ours)) << ::testing::PrintToString(sample);
  });
  EXPECT_GT(differences, 0);  // proves the comparison ran against the narrower table
}

TEST(EucKrGlibc, Cp949EncodesEveryCodePointAlike) {
  Iconv cp949("CP949", "UTF-8");
  ASSERT_TRUE(cp949.valid());
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xE0000 && cp <= 0xE007F)) continue;
    const std::string text = Utf8(std::u32string(1, cp));
    ASSERT_EQ(cp949.Convert(text), Encode(text)) << std::hex << static_cast<unsigned>(cp);
  }
}
#endif

}  // namespace
}  // namespace velmar::euckr
