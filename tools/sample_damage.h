// The ways players' clients break, applied to a copy of a clean sample client.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sample_random.h"
#include "util/error.h"

namespace velmar::sample {

// The damage names the tool accepts, in the order of its usage text.
std::vector<std::string_view> DamageNames();

// Damages the client in `dir` in the named way; returns one line saying what it did.
Result<std::string> ApplyDamage(std::string_view name, const std::string& dir, Rng& rng);

}  // namespace velmar::sample
