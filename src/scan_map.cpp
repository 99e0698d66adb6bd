#include "scan_map.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

#include "util/path.h"
#include "util/utf8.h"

namespace velmar {
namespace {

void AppendFileKey(std::string& out, std::string_view rel) {
  const size_t from = out.size();
  utf8::AppendLower(out, rel);
  // After lowering: a backslash byte is never part of a longer UTF-8 sequence.
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '\\', '/');
}

uint32_t HashOf(std::string_view key) { return static_cast<uint32_t>(std::hash<std::string_view>{}(key)); }

}  // namespace

std::string scannedFolder(const localFile& lf) {
  if (lf.Rel.empty() || lf.Abs.size() <= lf.Rel.size() ||
      path::ToSlash(lf.Abs).substr(lf.Abs.size() - lf.Rel.size()) != lf.Rel) {
    return {};
  }
  return path::Clean(lf.Abs.substr(0, lf.Abs.size() - lf.Rel.size()));
}

std::string fileKey(std::string_view rel) {
  std::string key;
  key.reserve(rel.size());
  AppendFileKey(key, rel);
  return key;
}

std::optional<localFile> ScanMap::add(std::string_view rel, std::string_view abs, int64_t size) {
  key_.clear();
  AppendFileKey(key_, rel);
  const uint32_t hash = HashOf(key_);
  if ((files_.size() + 1) * 2 > slots_.size()) growIndex();
  slot& s = slots_[slotFor(key_, hash)];

  // Texts that repeat share their bytes: on POSIX the relative path is the end of the
  // full one, and a name written in lower case is its own key.
  const std::string_view storedAbs = texts_.Copy(abs);
  const std::string_view storedRel =
      storedAbs.ends_with(rel) ? storedAbs.substr(storedAbs.size() - rel.size()) : texts_.Copy(rel);
  const std::string_view storedKey = key_ == storedRel ? storedRel : texts_.Copy(key_);
  const value_type entry{storedKey, localFile{storedRel, storedAbs, size}};
  if (s.file != 0) {
    // The texts stay in the arena, so the earlier file's views stay valid.
    return std::exchange(files_[s.file - 1], entry).second;
  }
  files_.push_back(entry);
  s = slot{static_cast<uint32_t>(files_.size()), hash};
  return std::nullopt;
}

const localFile* ScanMap::find(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const slot& s = slots_[slotFor(key, HashOf(key))];
  return s.file == 0 ? nullptr : &files_[s.file - 1].second;
}

const localFile& ScanMap::at(std::string_view key) const {
  const localFile* lf = find(key);
  if (lf == nullptr) throw std::out_of_range("no scanned file with the key " + std::string(key));
  return *lf;
}

size_t ScanMap::slotFor(std::string_view key, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const slot& s = slots_[i];
    if (s.file == 0 || (s.hash == hash && files_[s.file - 1].first == key)) return i;
  }
}

void ScanMap::growIndex() {
  std::vector<slot> old = std::exchange(slots_, std::vector<slot>(std::max<size_t>(16, slots_.size() * 2)));
  const size_t mask = slots_.size() - 1;
  for (const slot& s : old) {
    if (s.file == 0) continue;
    size_t i = s.hash & mask;
    while (slots_[i].file != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

}  // namespace velmar
