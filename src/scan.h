// The folder scan of the client, hashing, and the small file helpers the checks share;
// also the manifest builder and the archive listing it uses.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "manifest.h"
#include "manifest_patterns.h"
#include "reporter.h"
#include "scan_map.h"
#include "util/error.h"
#include "util/worker_pool.h"

namespace velmar {

// Two files whose relative paths differ only in letter case: Windows keeps one file per
// name, so the map keeps the later in byte order and the other is listed here.
struct caseTwin {
  std::string kept, other;  // relative paths
  int64_t otherSize = 0;
};

struct folderScan {
  ScanMap files;
  std::vector<std::string> errors;  // "cannot read %s: %v", in the order met
  // Entries left out as not regular files: "<relative path> (<what it is>)".
  std::vector<std::string> skipped;
  std::vector<caseTwin> caseTwins;
  // Relative paths holding a name that is neither UTF-8 nor the game's code page; such a
  // file keeps its bytes as its name.
  std::vector<std::string> undecodable;
};

folderScan scanFolder(const std::string& root, const matcher& ign);
std::vector<std::string_view> sortedKeys(const ScanMap& files);
// SHA-256 as 64 lower-case hex digits. Without a progress writer the file gets its
// own, labelled "checking " and its relative path.
Result<std::string> hashFile(const localFile& lf, progress* pr = nullptr);
// hashFile without a progress writer of its own: `counted` gets each block's size.
Result<std::string> hashFileCounted(const localFile& lf, const std::function<void(int64_t)>& counted);
// A finished SHA-256 as 64 lower-case hex digits.
std::string hexDigest(const std::array<uint8_t, 32>& digest);
// The workers that hash files and unpack archive entries under `path`, and the readers
// that feed them: as many workers as VELMAR_THREADS says when it holds a whole number,
// else the machine's cores (see WorkerCount); one reader on a disk that seeks, a few on
// an SSD. VELMAR_DISK=hdd or ssd stands in for what the system says of the disk, which
// when it says nothing is taken for one that seeks.
WorkerPool configuredPool(const std::string& path);
bool isGRF(std::string_view path);
// The on-disk name of dir's entry equal to name under case folding, or empty.
std::string findCI(const std::string& dir, std::string_view name);
// findCI over a whole path: the path as it exists on disk, with every element that
// does not exist as spelled looked up without regard to letter case; empty when some
// element is not there. The game runs on file systems that ignore case (also under
// Wine), so this finds what it would find.
std::string resolveCI(const std::string& p);

}  // namespace velmar
