// The files a scan found, and the key that finds them.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/arena.h"

namespace velmar {

// rel with "\" turned into "/" and lower-cased (Unicode).
std::string fileKey(std::string_view rel);

// A file of the client folder. The texts are views: a scanned file's live in its ScanMap.
struct localFile {
  std::string_view Rel;  // relative path, "/" separators, letters as on disk
  std::string_view Abs;  // full path to open
  int64_t Size = 0;
};

// The folder the file was found in: Abs without Rel; empty when Abs does not end in Rel.
std::string scannedFolder(const localFile& lf);

// The files of a scan, keyed by fileKey(Rel), in the order they were added. The map
// keeps its files' texts, packed together: a client has hundreds of thousands of files,
// and a few allocations per file would cost more than listing them. It moves but does
// not copy.
class ScanMap {
 public:
  using value_type = std::pair<std::string_view, localFile>;  // key and file
  using const_iterator = std::deque<value_type>::const_iterator;

  ScanMap() = default;
  ScanMap(ScanMap&&) = default;
  ScanMap& operator=(ScanMap&&) = default;

  // Copies the texts in. A file whose key is already present (a name that differs only
  // in letter case) takes the earlier one's place; the earlier one is returned, so that
  // it can be named.
  std::optional<localFile> add(std::string_view rel, std::string_view abs, int64_t size);
  // The file with this key, or null.
  const localFile* find(std::string_view key) const;
  // The file with this key, which must be present (std::out_of_range otherwise).
  const localFile& at(std::string_view key) const;

  size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }
  const_iterator begin() const { return files_.begin(); }
  const_iterator end() const { return files_.end(); }

 private:
  // Open addressing over files_, never more than half full. A slot keeps its key's hash,
  // so that probing and growing touch neither the keys nor the files.
  struct slot {
    uint32_t file = 0;  // position in files_ plus one; 0 when free
    uint32_t hash = 0;
  };

  // The slot that holds key, or the free slot where it would go.
  size_t slotFor(std::string_view key, uint32_t hash) const;
  void growIndex();

  TextArena texts_;
  std::deque<value_type> files_;  // grows without copying what it holds
  std::vector<slot> slots_;
  std::string key_;  // reused while a key is made
};

}  // namespace velmar
