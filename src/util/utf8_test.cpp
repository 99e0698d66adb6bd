#include "util/utf8.h"

#include <gtest/gtest.h>

#include "util/encoding.h"

namespace velmar {
namespace {

TEST(Utf8, LowerCaseIsUnicodeNotLocale) {
  const std::pair<std::string, std::string> cases[] = {
      {"DATA/Sprite.SPR", "data/sprite.spr"},
      {"\xC3\x84RGER", "\xC3\xA4rger"},                          // Ä
      {"\xD0\x9C\xD0\x9E\xD0\xA1", "\xD0\xBC\xD0\xBE\xD1\x81"},  // МОС
      {"\xC4\xB0", "i"},                                         // İ, simple mapping
      {"\xEA\xB0\x80", "\xEA\xB0\x80"},                          // Hangul has no case
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},  // invalid bytes pass through
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(utf8::ToLower(in), want) << in;
}

TEST(Utf8, EqualFold) {
  EXPECT_TRUE(utf8::EqualFold("DATA.INI", "data.ini"));
  EXPECT_TRUE(utf8::EqualFold("\xC3\x84", "\xC3\xA4"));
  EXPECT_TRUE(utf8::EqualFold("\xC5\xBF", "S"));  // long s folds with s
  EXPECT_FALSE(utf8::EqualFold("data.ini", "data.in"));
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(utf8::IsValid("plain \xEA\xB0\x80"));
  for (const char* bad : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE0\x80\x80", "\xEA\xB0"}) {
    EXPECT_FALSE(utf8::IsValid(bad)) << bad;
  }
  EXPECT_EQ(utf8::CountCodePoints("a\xEA\xB0\x80\xFF"), 3u);
}

TEST(Encoding, Base64AndUtf16) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Utf16LE("A\xEA\xB0\x80"), std::string("A\0\x00\xAC", 4));
  EXPECT_EQ(Utf16LE("\xF0\x9F\x98\x80"), std::string("\x3D\xD8\x00\xDE", 4));  // surrogate pair
}

}  // namespace
}  // namespace velmar
