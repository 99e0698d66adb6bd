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

TEST(Utf8, EscapeShowsControlsAndKeepsPrintableText) {
  const std::pair<std::string, std::string> cases[] = {
      {"data/sprite.spr", "data/sprite.spr"},
      {"\xEC\x97\x90\xEB\x9F\xAC.txt", "\xEC\x97\x90\xEB\x9F\xAC.txt"},  // Korean stays byte for byte
      {"a\tb", "a\tb"},                                                  // tab stays
      {"\x1b[2J\x1b[8mhidden", "\\x1b[2J\\x1b[8mhidden"},
      {"\x1b]52;c;cHduZWQ=\x07", "\\x1b]52;c;cHduZWQ=\\x07"},  // OSC 52 clipboard write
      {"x\r\n==== RESULT", "x\\x0d\\x0a==== RESULT"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"\xC2\x9B"
       "2J",
       "\\u009b2J"},  // C1 CSI as a character
      {"\x9b"
       "2J",
       "\\x9b2J"},                                // the same as a lone byte
      {"exe.\xE2\x80\xAEtxt", "exe.\\u202etxt"},  // right-to-left override
      {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", "\\u202a\\u2066\\u2069"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\\u2028b\\u2029"},
      {"\xB0\xA1\xB3\xAA", "\\xb0\\xa1\\xb3\\xaa"},         // CP949 bytes are not UTF-8
      {"cut \xEC\x97", "cut \\xec\\x97"},                   // a sequence cut short
      {"\xE2\x80\xAB\xE2\x80\xAF", "\\u202b\xE2\x80\xAF"},  // U+202F is printable
      {"back\\x1b", "back\\x1b"},                           // already shown: unchanged
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(utf8::Escape(in), want) << utf8::Escape(in);
    EXPECT_EQ(utf8::Escape(want), want) << "escaping twice changes " << want;
  }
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
