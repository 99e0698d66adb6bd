/*
 * Checks formatting through Sprintf, Showf and Errorf by comparing the finished text, and Errorf's
 * wrapping through Error::Is. The two text tests build a table of got and want pairs in full
 * before a loop compares them, and a mismatch does not stop the remaining rows.
 */
#include "util/format.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(Format, Directives) {
  struct Case {
    std::string got;
    std::string want;
  };
  // The bytes EA B0 80 are one character, which tells a width counted in characters from one
  // counted in bytes.
  const Case cases[] = {
      {Sprintf("%s and %s", "a", std::string("b")), "a and b"},
      {Sprintf("%d of %d", 3, int64_t{-4}), "3 of -4"},
      {Sprintf("%d", size_t{7}), "7"},
      {Sprintf("0x%X", uint32_t{0x200}), "0x200"},
      {Sprintf("%X", 0xabcdefu), "ABCDEF"},
      {Sprintf("%v", Error::New("boom")), "boom"},
      {Sprintf("%v|%v|%v", 5, true, "x"), "5|true|x"},
      {Sprintf("%q", "a\"b\\c\n"), "\"a\\\"b\\\\c\\n\""},
      {Sprintf("%q", std::string("A\xFF")), "\"A\\xff\""},
      {Sprintf("%q", "\xEA\xB0\x80"), "\"\xEA\xB0\x80\""},
      {Sprintf("[%-5s]", "ab"), "[ab   ]"},
      {Sprintf("[%5s]", "ab"), "[   ab]"},
      {Sprintf("[%3d%%]", 7), "[  7%]"},
      {Sprintf("[%-4s]", "\xEA\xB0\x80"), "[\xEA\xB0\x80   ]"},  // width counts characters
      {Sprintf("%04d-%02d", 2024, 4), "2024-04"},
      {Sprintf("%.1f MB", 1.0), "1.0 MB"},
      {Sprintf("%.2f GB", 1.005), "1.00 GB"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%s", "50% off"), "50% off"},  // arguments are never re-read as formats
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Shown lines escape and cut their string arguments, never the format or numbers.
TEST(Format, ShownArguments) {
  // 200 characters over kShownTextLimit, so the cut keeps 1000 and the mark reports all 1200.
  const std::string longName = std::string(1200, 'n');
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {Showf("%s is missing\n", "a\x1b[2J\r\n"), "a\\x1b[2J\\x0d\\x0a is missing\n"},
      {Showf("%v", Error::New("open \xE2\x80\xAEx: denied")), "open \\u202ex: denied"},
      {Showf("%q", "a\x1b\xE2\x80\xA8"), "\"a\\x1b\\u2028\""},
      {Showf("[%-4s] %d", "\x7f", -3), "[\\x7f] -3"},  // width counts the shown text
      {Showf("%.2s", "\x1b\x1b\x1b"), "\\x1b\\x1b"},
      {Showf("%s (%s)", longName, "1 KB"), std::string(1000, 'n') + "...(cut, 1200 bytes) (1 KB)"},
      {Showf("%s", "\xEA\xB0\x80 ok\t"), "\xEA\xB0\x80 ok\t"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, ErrorfWrapKeepsIdentity) {
  const Error inner = Error::New("entry is encrypted");
  // The text ends with inner's message, so Errorf wraps inner with the prefix "reading a.grf: ".
  const Error outer = Errorf("reading %s: %w", "a.grf", inner);
  EXPECT_EQ(outer.message(), "reading a.grf: entry is encrypted");
  EXPECT_TRUE(outer.Is(inner));
  // Equal text is not enough: this error has its own node.
  EXPECT_FALSE(Error::New("entry is encrypted").Is(inner));
  // FindWrapped finds the Error whatever the verb, but without %w in the format Errorf makes a
  // fresh one.
  EXPECT_FALSE(Errorf("plain %v", inner).Is(inner));
}

}  // namespace
}  // namespace velmar
