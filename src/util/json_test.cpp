/*
 * Checks the JSON reader and writer through their public calls: what Quote escapes, what Parse
 * accepts or refuses, and what Write puts out. Parse returns a Result, so the reading tests assert
 * ok() before they look into the value. The tests share no state.
 */
#include "util/json.h"

#include <gtest/gtest.h>

namespace velmar::json {
namespace {

TEST(JsonQuote, EscapesWhatAScriptOrAJsonReaderWouldMisread) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The NUL case passes its length, 9, because a string made from the bare literal would stop
  // after "nul". In the last case 0xFF and the cut-off lead byte 0xC3 become one U+FFFD each.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nfeed\r\ttab", R"("line\nfeed\r\ttab")"},
      {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
      {"back\bform\fdel\x7F", R"("back\bform\fdel\u007f")"},
      {"</script><!--&", R"("\u003c/script\u003e\u003c!--\u0026")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"\xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80", "\"\xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80\""},
      {"bad\xFF\xC3", R"("bad\ufffd\ufffd")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

TEST(JsonParse, ReadsDevToolsMessages) {
  Result<Value> v = Parse(
      R"( {"id": 7, "result": {"list": [1, -2.5, 3e2, true, false, null], "s": "a\u00e9\ud83d\ude00\/\"", "empty": {}}} )");
  ASSERT_TRUE(v.ok()) << v.err.message();
  EXPECT_EQ(v.value["id"].AsInt(), 7);
  const Value& r = v.value["result"];
  EXPECT_EQ(r["list"].Items().size(), 6u);
  EXPECT_EQ(r["list"][1].AsNumber(), -2.5);
  EXPECT_EQ(r["list"][2].AsNumber(), 300);
  EXPECT_TRUE(r["list"][3].AsBool());
  EXPECT_TRUE(r["list"][5].isNull());
  EXPECT_EQ(r["s"].AsString(), "a\xC3\xA9\xF0\x9F\x98\x80/\"");
  EXPECT_EQ(r["empty"].type(), Value::Type::kObject);
  EXPECT_TRUE(r["missing"].isNull());
  EXPECT_TRUE(r["list"][99].isNull());
}

TEST(JsonParse, RejectsMalformedText) {
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "tru", "\"open", "\"\\x\"", "01x", "1 2",
                          "\"tab\there\"", "-", "1.", "[1e]"}) {
    EXPECT_FALSE(Parse(bad).ok()) << bad;
  }
  // Deep nesting, here never closed, must come back as an error, not a crash.
  EXPECT_FALSE(Parse(std::string(10000, '[')).ok());
}

TEST(JsonParse, LoneSurrogatesBecomeReplacementCharacters) {
  Result<Value> v = Parse(R"(["\ud800x", "\udc00"])");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value[size_t{0}].AsString(), "\xEF\xBF\xBDx");
  EXPECT_EQ(v.value[size_t{1}].AsString(), "\xEF\xBF\xBD");
}

TEST(JsonWrite, KeepsKeyOrderAndRoundTrips) {
  Value v = Value::Object({{"z", 1}, {"a", Value::Array({nullptr, true, 2.5, "x"})}, {"m", Value::Object()}});
  v.Set("z", -3);  // replaced in place
  // 2^53 - 1: numbers are stored as doubles, which still hold this integer exactly, so no digit
  // may change.
  v.Set("b", int64_t{9007199254740991});
  const std::string text = v.Write();
  EXPECT_EQ(text, R"({"z":-3,"a":[null,true,2.5,"x"],"m":{},"b":9007199254740991})");
  Result<Value> back = Parse(text);
  ASSERT_TRUE(back.ok());
  // Value has no equality operator, so the round trip is compared as text.
  EXPECT_EQ(back.value.Write(), text);
}

}  // namespace
}  // namespace velmar::json
