// The bytes of one sample file, shaped like the game's file of that extension: Lua and
// text tables compress well, sprites and maps halfway, sound, music and JPEG textures
// not at all. Only the first bytes imitate the real formats; nothing parses them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sample_random.h"

namespace velmar::sample {

// `size` bytes for a file ending in `ext` (lower case, with the dot).
std::string MakeContent(std::string_view ext, int64_t size, Rng& rng);

// How much of its size a file of this extension keeps after zlib compression; a guess
// that lets the plan aim at a folder size without compressing anything.
double CompressedShare(std::string_view ext);

}  // namespace velmar::sample
