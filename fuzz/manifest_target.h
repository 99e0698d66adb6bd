// The manifest target: the reader over arbitrary (decompressed or gzip) bytes.
#pragma once

#include "fuzz/fuzz_common.h"
#include "manifest.h"

namespace velmar::fuzz {

// Decodes the bytes as a manifest; only a crash or a sanitizer report is a fault.
inline void readManifest(std::string_view data) { (void)parseManifest(data); }

}  // namespace velmar::fuzz
