// A small JSON value with a reader and a writer, enough for the DevTools messages and
// the page calls of the window. Objects keep their keys in insertion order, because the
// page is promised its result objects with the keys in a fixed order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace velmar::json {

class Value {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  using Member = std::pair<std::string, Value>;

  Value() = default;                                                           // null
  Value(std::nullptr_t) {}                                                     // NOLINT: implicit by design
  Value(bool b) : type_(Type::kBool), bool_(b) {}                              // NOLINT
  Value(int n) : type_(Type::kNumber), number_(n) {}                           // NOLINT
  Value(int64_t n) : type_(Type::kNumber), number_(static_cast<double>(n)) {}  // NOLINT
  Value(double n) : type_(Type::kNumber), number_(n) {}                        // NOLINT
  Value(std::string s) : type_(Type::kString), string_(std::move(s)) {}        // NOLINT
  Value(std::string_view s) : type_(Type::kString), string_(s) {}              // NOLINT
  Value(const char* s) : type_(Type::kString), string_(s) {}                   // NOLINT

  static Value Array(std::vector<Value> items = {});
  static Value StringArray(const std::vector<std::string>& items);
  static Value Object(std::vector<Member> members = {});

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::kNull; }
  bool isString() const { return type_ == Type::kString; }
  bool isNumber() const { return type_ == Type::kNumber; }

  // The value as the type asks; false, 0 or empty when it holds something else.
  bool AsBool() const { return type_ == Type::kBool && bool_; }
  double AsNumber() const { return type_ == Type::kNumber ? number_ : 0; }
  int64_t AsInt() const { return static_cast<int64_t>(AsNumber()); }
  const std::string& AsString() const;
  const std::vector<Value>& Items() const { return items_; }
  const std::vector<Member>& Members() const { return members_; }

  // The member `key` of an object, or a null value when there is none.
  const Value& operator[](std::string_view key) const;
  // Item i of an array, or a null value when there is none.
  const Value& operator[](size_t i) const;
  bool Has(std::string_view key) const;

  // Adds or replaces a member; a replaced member keeps its place.
  Value& Set(std::string key, Value v);
  Value& Push(Value v);

  // Compact JSON that is also safe inside a script: see Quote.
  std::string Write() const;

 private:
  void WriteTo(std::string& out) const;

  Type type_ = Type::kNull;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// One JSON text, with nothing but white space after it.
Result<Value> Parse(std::string_view text);

// A JSON string literal that is also a valid script expression: U+2028 and U+2029 are
// escaped, so are "<", ">" and "&" (no "</script>" can close an inline script), and
// bytes that are not UTF-8 become U+FFFD, so the text can travel in a DevTools message.
std::string Quote(std::string_view s);

// Appends s as a JSON string literal: JSON's own escapes, U+2028 and U+2029 escaped,
// bytes that are not UTF-8 as U+FFFD, and the characters chosen here as \u escapes.
struct ExtraEscapes {
  bool html = false;  // "<", ">" and "&"
  bool del = false;   // U+007F
};
void AppendQuoted(std::string& out, std::string_view s, ExtraEscapes extra);

}  // namespace velmar::json
