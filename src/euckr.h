#pragma once

// EUC-KR as browsers read it: code page 949, i.e. KS X 1001 plus the Unified
// Hangul Code extension. GRF archives name their entries in it. The mapping is
// compiled in so that Linux and Windows builds agree byte for byte, whatever the
// system's own converters think.

#include <optional>
#include <string>
#include <string_view>

namespace velmar::euckr {

// Decodes bytes as EUC-KR to UTF-8. Malformed sequences become U+FFFD and clear
// *ok (if ok != nullptr); otherwise *ok is set true.
std::string Decode(std::string_view bytes, bool* ok);

// Encodes UTF-8 text as EUC-KR; std::nullopt when the text is not valid UTF-8 or
// any code point has no EUC-KR form.
std::optional<std::string> Encode(std::string_view utf8);

}  // namespace velmar::euckr
