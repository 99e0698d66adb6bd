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

// Outside text (names, manifest texts, log and probe lines, system messages) as it may be
// shown on the console, in the report and on the page: control characters (C0 but tab,
// DEL, C1), the bidirectional controls and the line and paragraph separators become
// visible escapes ("\x1b", "\u202e"), and each byte that is not part of valid UTF-8
// becomes "\xNN"; everything else, Korean included, stays byte for byte. A tab stays: it
// moves the cursor forward only, and logs use it for columns. Line ends are escaped too,
// so text of several lines is split before it is shown. Backslashes stay as they are,
// which makes the step idempotent: text shown once may pass through it again unchanged.
std::string Escape(std::string_view s);
void AppendEscaped(std::string& out, std::string_view s);

}  // namespace velmar::utf8
