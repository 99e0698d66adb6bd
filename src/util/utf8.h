// UTF-8 helpers and Unicode letter case, identical on every build.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmar::utf8 {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte there does
// not start one (a stray continuation byte, an overlong or surrogate form, a cut end).
size_t ValidSequenceLength(std::string_view s, size_t i);

bool IsValid(std::string_view s);

// Code points in s; each invalid byte counts as one.
size_t CountCodePoints(std::string_view s);

// The longest prefix of s holding at most n code points.
std::string_view PrefixCodePoints(std::string_view s, size_t n);

// Appends the UTF-8 form of a code point.
void Append(std::string& out, char32_t cp);

// Unicode simple lower-case mapping of every code point; invalid bytes stay as they are.
std::string ToLower(std::string_view s);
// The same, appended to out, which spares a string for texts lowered in a loop.
void AppendLower(std::string& out, std::string_view s);

// Case-insensitive equality under Unicode simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace velmar::utf8
