// The manifest builder of the staff's -make-manifest mode.
#pragma once

#include <string>
#include <vector>

#include "reporter.h"
#include "util/error.h"

namespace velmar {

struct makeOptions {
  std::string Root;
  std::string Out;
  std::string MainExe;
  std::string Label;
  std::vector<std::string> Ignore;
  std::vector<std::string> PresenceOnly;
  bool ContentCRC = true;
};

// Builds a manifest from a clean client; its warnings and totals go to `say`.
Error makeManifest(const makeOptions& o, const lineSink& say);

}  // namespace velmar
