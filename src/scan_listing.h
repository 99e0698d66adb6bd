// The content list of an archive for a new manifest.
#pragma once

#include <memory>

#include "manifest.h"
#include "reporter.h"
#include "scan.h"

namespace velmar {

// The content list of one archive, or null when it cannot be opened or read.
// Its warnings and its closing line go to `say`.
std::unique_ptr<MGRF> describeGRF(const localFile& lf, bool withCRC, const lineSink& say);

}  // namespace velmar
