/*
 * Parses JSON text into a tree of Values, looks values up in it and writes it back as compact
 * text. Parse runs a Reader, a recursive descent parser whose methods share one position in the
 * text; the first Error returned ends the parse. Value's lookups fall back to shared empty values
 * instead of failing, so lookups can be chained through absent members. Write walks the tree and
 * collects everything in a single string.
 */
#include "util/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "util/format.h"
#include "util/utf8.h"

namespace velmar::json {
namespace {

// The lookups return references, so a miss needs objects that outlive the call.
const Value kNull;
const std::string kEmpty;

// Deeper nesting than any DevTools message has; it keeps hostile input off the stack.
constexpr int kMaxDepth = 256;

void AppendHex4(std::string& out, unsigned v) {
  static const char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', kHex[(v >> 12) & 0xF], kHex[(v >> 8) & 0xF], kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
  out.append(escape, sizeof escape);
}

// One ASCII character in its JSON escape: the short form where JSON has one.
void AppendEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      AppendHex4(out, c);
  }
}

void WriteNumber(std::string& out, double n) {
  if (!std::isfinite(n)) {
    out += "null";  // JSON has no infinities; JSON.stringify writes null as well
    return;
  }
  char buf[32];
  // Below 2^53 every whole double is exact and fits long long, so 5.0 is written as 5, without
  // fraction or exponent.
  if (n == std::floor(n) && std::fabs(n) < 9007199254740992.0) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
  } else {
    // Seventeen significant digits are enough to read back the same double; 0.1 comes out as
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", n);
  }
  out += buf;
}

// The object, array and string methods expect pos_ on the opening character and on success leave
// it just behind the closing one. After an error the output may be half filled, and Document drops
// it. The text is only viewed, so it must outlive the Reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Result<Value> Document() {
    Value v;
    if (Error err = ParseValue(v, 0)) return err;
    SkipSpace();
    // One document holds one value: "1 2" fails here at offset 2.
    if (pos_ != s_.size()) return Fail("unexpected text after the value");
    return v;
  }

 private:
  // Reports pos_ as it stands, in bytes, so a caller that has already consumed the bad character
  // points just behind it.
  Error Fail(std::string_view what) const { return Errorf("json: %s at offset %d", what, pos_); }

  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  // substr stops at the end of the text, so a cut-off word simply compares unequal. What follows
  // the word is left to the caller: in "truex" the x fails there.
  bool Consume(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Error ParseValue(Value& out, int depth) {
    // The outermost value has depth 0, so 257 arrays inside each other pass and one more fails.
    if (depth > kMaxDepth) return Fail("nesting too deep");
    SkipSpace();
    if (pos_ >= s_.size()) return Fail("unexpected end");
    switch (s_[pos_]) {
      case '{':
        return ParseObject(out, depth);
      case '[':
        return ParseArray(out, depth);
      case '"': {
        std::string str;
        if (Error err = ParseString(str)) return err;
        out = Value(std::move(str));
        return {};
      }
      case 't':
        return Consume("true") ? (out = Value(true), Error()) : Fail("invalid literal");
      case 'f':
        return Consume("false") ? (out = Value(false), Error()) : Fail("invalid literal");
      case 'n':
        return Consume("null") ? (out = Value(), Error()) : Fail("invalid literal");
      default:
        // Whatever is left must be a number, so a stray character ends as "invalid value".
        return ParseNumber(out);
    }
  }

  Error ParseObject(Value& out, int depth) {
    ++pos_;
    // Set before any member is read, so that {} comes out as an object too.
    out = Value::Object();
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return {};
    }
    for (;;) {
      SkipSpace();
      // This also rejects a trailing comma, as in {"a":1,}, because a comma leads back here.
      if (pos_ >= s_.size() || s_[pos_] != '"') return Fail("expected a member name");
      std::string key;
      if (Error err = ParseString(key)) return err;
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') return Fail("expected ':'");
      ++pos_;
      Value member;
      if (Error err = ParseValue(member, depth + 1)) return err;
      // Set replaces an existing member, so the last duplicate wins in the first one's place:
      // {"a":1,"b":2,"a":3} holds a as 3, then b as 2.
      out.Set(std::move(key), std::move(member));
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return {};
      }
      return Fail("expected ',' or '}'");
    }
  }

  Error ParseArray(Value& out, int depth) {
    ++pos_;
    out = Value::Array();
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return {};
    }
    for (;;) {
      Value item;
      // An empty array was handled above, so a ']' met here follows a comma and fails as an
      // invalid value: [1,] is rejected.
      if (Error err = ParseValue(item, depth + 1)) return err;
      out.Push(std::move(item));
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return {};
      }
      return Fail("expected ',' or ']'");
    }
  }

  Error ParseHex4(unsigned& v) {
    // Checking all four digits at once lets the loop read without bounds checks.
    if (pos_ + 4 > s_.size()) return Fail("short \\u escape");
    v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return Fail("invalid \\u escape");
      }
    }
    return {};
  }

  // A \u escape, with a following low surrogate joined to its high one; a lone
  // surrogate becomes U+FFFD.
  Error ParseUnicodeEscape(std::string& out) {
    unsigned cp = 0;
    if (Error err = ParseHex4(cp)) return err;
    if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
      size_t save = pos_;
      pos_ += 2;
      unsigned low = 0;
      if (Error err = ParseHex4(low)) return err;
      if (low >= 0xDC00 && low < 0xE000) {
        utf8::Append(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
        return {};
      }
      pos_ = save;
    }
    utf8::Append(out, (cp >= 0xD800 && cp < 0xE000) ? 0xFFFD : cp);
    return {};
  }

  Error ParseString(std::string& out) {
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) return Fail("unterminated string");
      char c = s_[pos_++];
      if (c == '"') return {};
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in string");
      if (c != '\\') {
        // Copied byte by byte with no UTF-8 check; AppendQuoted makes its own when it writes text.
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return Fail("unterminated string");
      char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (Error err = ParseUnicodeEscape(out)) return err;
          break;
        default:
          return Fail("invalid escape");
      }
    }
  }

  Error ParseNumber(Value& out) {
    size_t start = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    auto digits = [&] {
      size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (!digits()) return Fail("invalid value");
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digits()) return Fail("invalid number");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digits()) return Fail("invalid number");
    }
    // strtod needs a terminated string, which a view into the text is not. The scan above has
    // already kept out forms that strtod takes and JSON lacks, such as hex or inf.
    std::string text(s_.substr(start, pos_ - start));
    out = Value(std::strtod(text.c_str(), nullptr));
    return {};
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

Value Value::Array(std::vector<Value> items) {
  Value v;
  v.type_ = Type::kArray;
  v.items_ = std::move(items);
  return v;
}

Value Value::StringArray(const std::vector<std::string>& items) {
  Value v = Array();
  for (const auto& s : items) v.Push(Value(s));
  return v;
}

// Takes the members as given, without the duplicate check Set makes; a lookup then finds the first
// of equal names.
Value Value::Object(std::vector<Member> members) {
  Value v;
  v.type_ = Type::kObject;
  v.members_ = std::move(members);
  return v;
}

const std::string& Value::AsString() const { return type_ == Type::kString ? string_ : kEmpty; }

// A missing name and a member that is null look alike to the caller; Has tells them apart.
const Value& Value::operator[](std::string_view key) const {
  for (const auto& [k, v] : members_) {
    if (k == key) return v;
  }
  return kNull;
}

const Value& Value::operator[](size_t i) const { return i < items_.size() ? items_[i] : kNull; }

bool Value::Has(std::string_view key) const {
  for (const auto& member : members_) {
    if (member.first == key) return true;
  }
  return false;
}

// Makes this value an object whatever it was before. Each call searches all members, and a new
// name goes to the end, so members keep their order of insertion.
Value& Value::Set(std::string key, Value v) {
  type_ = Type::kObject;
  for (auto& member : members_) {
    if (member.first == key) {
      member.second = std::move(v);
      return *this;
    }
  }
  members_.emplace_back(std::move(key), std::move(v));
  return *this;
}

// Makes this value an array whatever it was before.
Value& Value::Push(Value v) {
  type_ = Type::kArray;
  items_.push_back(std::move(v));
  return *this;
}

std::string Value::Write() const {
  std::string out;
  WriteTo(out);
  return out;
}

// Appends to the caller's string, so nested values share one buffer. Members go out in stored
// order, without blanks between tokens.
void Value::WriteTo(std::string& out) const {
  switch (type_) {
    case Type::kNull:
      out += "null";
      break;
    case Type::kBool:
      out += bool_ ? "true" : "false";
      break;
    case Type::kNumber:
      WriteNumber(out, number_);
      break;
    case Type::kString:
      out += Quote(string_);
      break;
    case Type::kArray:
      out += '[';
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += ',';
        items_[i].WriteTo(out);
      }
      out += ']';
      break;
    case Type::kObject:
      out += '{';
      for (size_t i = 0; i < members_.size(); ++i) {
        if (i > 0) out += ',';
        out += Quote(members_[i].first);
        out += ':';
        members_[i].second.WriteTo(out);
      }
      out += '}';
      break;
  }
}

Result<Value> Parse(std::string_view text) { return Reader(text).Document(); }

// Copies unchanged stretches in one go: run marks where the pending stretch starts, and each
// escape first flushes up to i, then moves run past the bytes it replaced.
void AppendQuoted(std::string& out, std::string_view s, ExtraEscapes extra) {
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  auto flush = [&](size_t upTo) { out.append(s, run, upTo - run); };
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      const bool html = extra.html && (c == '<' || c == '>' || c == '&');
      const bool del = extra.del && c == 0x7F;
      if (c >= 0x20 && c != '"' && c != '\\' && !html && !del) {
        ++i;
        continue;
      }
      flush(i);
      AppendEscaped(out, c);
      run = ++i;
      continue;
    }
    const size_t n = utf8::ValidSequenceLength(s, i);
    if (n == 0) {
      flush(i);
      // One replacement for each invalid byte; reading resumes at the very next one.
      out += "\\ufffd";
      run = ++i;
      continue;
    }
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9; masking off the lowest bit of the third byte
    // matches both.
    const bool separator = n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8;
    if (separator) {
      flush(i);
      AppendHex4(out, static_cast<unsigned char>(s[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
      run = i + 3;
    }
    // After a separator run already stands here; any other sequence stays in the pending stretch
    // and is copied as it is.
    i += n;
  }
  // Copies the stretch after the last escape, or the whole text if nothing was escaped.
  flush(s.size());
  out += '"';
}

std::string Quote(std::string_view s) {
  std::string out;
  AppendQuoted(out, s, {.html = true, .del = true});
  return out;
}

}  // namespace velmar::json
