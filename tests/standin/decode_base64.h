// Base64 decoding for the stand-ins, which receive scripts and pages in that form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar::standin {

// Standard alphabet, padding required; nothing when the text is not such Base64.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace velmar::standin
