// Writes a planned client to disk: archives, loose files and DATA.INI.
#pragma once

#include <string>

#include "sample_plan.h"
#include "sample_random.h"
#include "util/error.h"

namespace velmar::sample {

// `dir` must not exist or be empty. Every file's bytes come from `rng` forked by the
// file's (and entry's) name, so they do not depend on the order of writing.
Error WriteClient(const ClientPlan& plan, const std::string& dir, const Rng& rng);

}  // namespace velmar::sample
