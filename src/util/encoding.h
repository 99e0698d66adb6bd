// Byte encodings the program hands to other programs.
#pragma once

#include <string>
#include <string_view>

namespace velmar {

// Standard Base64 alphabet with padding.
std::string Base64(std::string_view bytes);
// UTF-8 to UTF-16 little-endian bytes (surrogate pairs above U+FFFF; invalid bytes
// become U+FFFD).
std::string Utf16LE(std::string_view utf8);

}  // namespace velmar
