// Path text operations for the build's own system: "/" on POSIX; "\" (and "/" as an
// alternative) with drive letters and UNC shares on Windows. Pure text, no disk access:
// making a path absolute needs the working folder, so it is platform::AbsPath.
#pragma once

#include <string>
#include <string_view>

namespace velmar::path {

// The path rules of the system the program is built for.
#ifdef _WIN32
inline constexpr bool kWindowsPaths = true;
inline constexpr char kSeparator = '\\';
#else
inline constexpr bool kWindowsPaths = false;
inline constexpr char kSeparator = '/';
#endif

bool IsSeparator(char c);
// "C:" or "\\server\share" on Windows; empty elsewhere and for relative paths.
std::string_view VolumeName(std::string_view p);
bool IsAbs(std::string_view p);
// Shortest equivalent path: repeated separators, "." and ".." resolved lexically.
std::string Clean(std::string_view p);
// a and b joined with the system separator, then cleaned.
std::string Join(std::string_view a, std::string_view b);
// A "\\?\" or "\\.\" path (Windows only), which reaches the system unparsed: its ".."
// and separators are not for us to resolve.
bool IsVerbatim(std::string_view p);
// Everything up to the last separator, cleaned ("." for a bare name).
std::string Dir(std::string_view p);
// The last element.
std::string Base(std::string_view p);
// Every system separator turned into "/".
std::string ToSlash(std::string_view p);
// Every "/" turned into the system separator.
std::string FromSlash(std::string_view p);
// target relative to base (both clean and absolute, target inside base), with the
// system separator; empty when target is not inside base.
std::string Rel(std::string_view base, std::string_view target);

}  // namespace velmar::path
