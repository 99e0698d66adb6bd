// printf-style formatting with the directives the report messages use:
// %s %v %d %X %q %w %f, with flags (-, 0, +, blank), width and precision, and %%.
// %v and %w print a value's default text (an Error prints its message); %q prints a
// string in double quotes with escapes. Widths count characters, not bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "util/error.h"

namespace velmar {

class FormatArg {
 public:
  enum class Kind { kString, kInt, kUint, kFloat, kBool, kError };

  FormatArg(std::string_view s) : kind_(Kind::kString), str_(s) {}       // NOLINT
  FormatArg(const std::string& s) : kind_(Kind::kString), str_(s) {}     // NOLINT
  FormatArg(const char* s) : kind_(Kind::kString), str_(s) {}            // NOLINT
  FormatArg(bool b) : kind_(Kind::kBool), int_(b ? 1 : 0) {}             // NOLINT
  FormatArg(double d) : kind_(Kind::kFloat), float_(d) {}                // NOLINT
  FormatArg(const Error& e) : kind_(Kind::kError), str_(e.message()) {}  // NOLINT
  template <typename I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) FormatArg(I i) {  // NOLINT
    if constexpr (std::is_signed_v<I>) {
      kind_ = Kind::kInt;
      int_ = static_cast<int64_t>(i);
    } else {
      kind_ = Kind::kUint;
      uint_ = static_cast<uint64_t>(i);
    }
  }

  Kind kind() const { return kind_; }
  std::string_view str() const { return str_; }
  int64_t intValue() const { return int_; }
  uint64_t uintValue() const { return uint_; }
  double floatValue() const { return float_; }

 private:
  Kind kind_ = Kind::kString;
  std::string_view str_;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  double float_ = 0;
};

std::string FormatV(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return FormatV(format, list);
}

// Characters of one piece of outside text that a shown line holds; a longer one is cut
// and the cut marked, so that no name or log line can make a line unreadable.
inline constexpr size_t kShownTextLimit = 1000;

// One piece of outside text as the console, the report and the page show it: passed
// through utf8::Escape, and cut after kShownTextLimit characters with "...(cut, N bytes)",
// N being its whole length.
std::string ShowText(std::string_view s);

// Formats like FormatV for a shown line: every string and error argument is shown as
// ShowText shows it. The format itself is the checker's own text and stays as it is.
std::string FormatShownV(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::string Showf(std::string_view format, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return FormatShownV(format, list);
}

// A string in double quotes with backslash escapes for quotes, backslashes and
// control characters, and \xNN for every byte that is not part of valid UTF-8.
std::string Quote(std::string_view s);

// An error whose message is the formatted text; a %w argument stays recognisable
// through Error::Is.
template <typename... Args>
Error Errorf(std::string_view format, const Args&... args);

namespace format_internal {
inline const Error* FindWrapped() { return nullptr; }
template <typename First, typename... Rest>
const Error* FindWrapped(const First& first, const Rest&... rest) {
  if constexpr (std::is_same_v<First, Error>) {
    return &first;
  } else {
    return FindWrapped(rest...);
  }
}
}  // namespace format_internal

template <typename... Args>
Error Errorf(std::string_view format, const Args&... args) {
  std::string text = Sprintf(format, args...);
  const Error* wrapped = format_internal::FindWrapped(args...);
  if (wrapped == nullptr || format.find("%w") == std::string_view::npos) {
    return Error::New(std::move(text));
  }
  // Keep the wrapped error's identity; the message is the whole formatted text.
  const std::string& inner = wrapped->message();
  if (text.size() >= inner.size() && text.compare(text.size() - inner.size(), inner.size(), inner) == 0) {
    return Error::Wrap(std::string_view(text).substr(0, text.size() - inner.size()), *wrapped);
  }
  return Error::New(std::move(text));
}

}  // namespace velmar
