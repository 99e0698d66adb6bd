// The content list of an archive for a new manifest.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "grf.h"
#include "manifest.h"
#include "reporter.h"
#include "scan.h"
#include "util/worker_pool.h"

namespace velmar {

// Takes the stored bytes an archive's listing has read so far, a block at a time.
using byteCounter = std::function<void(int64_t)>;

// The content list of one archive, or null when it cannot be opened or read, its
// entries unpacked by `pool`. Its warnings and its closing line go to `say`. The stored
// bytes it reads go to `counted` when one is given, else they show as progress under
// indexingLabel(lf). `pace` holds back its reads of the stored data (see GRF::EntryCRCs).
std::unique_ptr<MGRF> describeGRF(const localFile& lf, const WorkerPool& pool, bool withCRC, const lineSink& say,
                                  const byteCounter& counted = nullptr, const readPacer& pace = nullptr);

// "indexing " and the archive's path.
std::string indexingLabel(const localFile& lf);

}  // namespace velmar
