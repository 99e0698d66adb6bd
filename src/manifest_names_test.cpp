/*
 * Checks the conversions between raw archive names and their manifest text with tables of byte
 * strings. The first table runs both ways, so its rows must survive a round trip. The second runs
 * only from text to bytes, for spellings that nameToString would not produce or that have no
 * decoded form. The last covers the display form, which is checked one way because a replaced byte
 * cannot be recovered.
 */
#include <gtest/gtest.h>

#include <string>

#include "grf.h"
#include "manifest.h"

namespace velmar {
namespace {

using namespace std::string_literals;

TEST(ManifestNames, RawNamesToTextAndBack) {
  struct Case {
    const char* name;
    std::string raw;
    std::string text;
  } cases[] = {
      {"ASCII as is", "AB", "AB"},
      {"ASCII with backslashes", "data\\sprite\\a.spr", "data\\sprite\\a.spr"},
      {"Korean EUC-KR as Hangul", "data\\\xc7\xd1\xb1\xdb.bmp", "data\\\xed\x95\x9c\xea\xb8\x80.bmp"},
      {"code page 949 extension", "\x8c\x63", "\xeb\x98\xa0"},
      {"Hanja", "\xec\xed\xdc\xe2", "\xe6\x97\xa5\xe6\x9c\xac"},
      {"a byte that is not EUC-KR", "A\xff", "hex:41ff"},
      {"a lead byte without its trail",
       "\xc7"
       "A",
       "hex:c741"},
      {"a cut-off pair", "A\xc7", "hex:41c7"},
      {"high byte 0x80", "\x80", "hex:80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nameToString(c.raw), c.text) << c.name;
    EXPECT_EQ(stringToName(c.text), c.raw) << c.name;
  }
}

// "hex:4142" becomes AB, which would be written back as plain "AB". Failed hex digits fall through
// to the ordinary text path, so "hex:414" comes back unchanged.
TEST(ManifestNames, TextToRawName) {
  struct Case {
    const char* name;
    std::string text;
    std::string raw;
  } cases[] = {
      {"an ASCII name that looks like hex is read as hex", "hex:4142", "AB"},
      {"upper-case hex digits", "hex:4A4b", "JK"},
      {"no digits", "hex:", ""},
      {"odd number of digits stays text", "hex:414", "hex:414"},
      {"not hex stays text", "hex:zz", "hex:zz"},
      {"no EUC-KR form keeps the UTF-8 bytes", "a\xf0\x9f\x98\x80.txt", "a\xf0\x9f\x98\x80.txt"},
      {"invalid UTF-8 keeps its bytes", "a\xff", "a\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stringToName(c.text), c.raw) << c.name;
  }
}

// Unlike the manifest text, the shown name never turns to hex digits here: A followed by byte FF
// keeps its A and gets one U+FFFD.
TEST(ManifestNames, DisplayName) {
  struct Case {
    const char* name;
    std::string raw;
    std::string shown;
  } cases[] = {
      {"ASCII as is, even control bytes", "a\tb\\c", "a\tb\\c"},
      {"Korean", "\xc7\xd1\xb1\xdb.bmp", "\xed\x95\x9c\xea\xb8\x80.bmp"},
      {"invalid byte as U+FFFD", "A\xff", "A\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayName(c.raw), c.shown) << c.name;
  }
}

}  // namespace
}  // namespace velmar
