// Read-only access to GRF archives (version 0x200): header, file table and entry data.
// Defects of the content never fail the reader; they become finding texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "util/error.h"
#include "util/worker_pool.h"

namespace velmar {

inline constexpr std::string_view grfMagic = "Master of Magic";

struct GRFEntry {
  std::string_view Name;  // raw bytes as stored; views into the archive's inflated table
  uint32_t CompSize = 0;
  uint32_t AlignedSize = 0;
  uint32_t RealSize = 0;
  uint8_t Flags = 0;  // kGRFFileFlag, or 0 for entries whose data runs past the end of the file
  uint32_t Offset = 0;
};

// The file-table flag of a plain file. The reader keeps only entries that carry it, and
// clears an entry's flags when its data runs past the end of the archive; an entry whose
// flags hold this flag alone can be read (see EntryCRC).
inline constexpr uint8_t kGRFFileFlag = 0x01;

// True for an entry whose data can be read: a plain file, neither encrypted nor cut off.
inline bool isPlainFile(const GRFEntry& e) { return e.Flags == kGRFFileFlag; }

// Holds a read of an archive back until the bytes before `end` may be read: the manifest
// builder lets an archive's listing read only what its hashing has just read, so that
// the disk is read once, front to back.
using readPacer = std::function<void(int64_t end)>;

// The error EntryCRC returns for entries it refuses to read; compare with Error::Is.
extern const Error errEncryptedEntry;

class GRF {
 public:
  ~GRF();
  GRF(const GRF&) = delete;
  GRF& operator=(const GRF&) = delete;

  // Reads one entry's stored data, inflates it and returns the CRC-32 of the result.
  // `buf` is the caller's reusable buffer for the stored bytes; when its size is below
  // the entry's CompSize it is replaced by one of exactly that size, up to 16 MiB.
  // Larger stored data is read a piece of 1 MiB at a time.
  Result<uint32_t> EntryCRC(const GRFEntry& e, std::vector<uint8_t>* buf);
  // EntryCRC of every listed entry, in the list's order, worked out on the pool's
  // workers: the stored data is read front to back in large reads, and each worker
  // inflates with its own inflater and buffers. Entries with the same stored range are
  // inflated once. Should the distinct stored ranges add up to more than twice the
  // archive's size, which only overlapping ranges can, those past that are refused.
  // `counted` is called on the calling thread only, with the CompSize of entries
  // finished since its last call (refused entries count too). `pace`, when given, is
  // called with the end of each stretch of the archive before the stretch is read, on the
  // thread that reads it, and returns when the stretch may be read. Independent of
  // EntryCRC's state; not for concurrent calls.
  std::vector<Result<uint32_t>> EntryCRCs(const std::vector<const GRFEntry*>& entries, const WorkerPool& pool,
                                          const std::function<void(int64_t)>& counted,
                                          const readPacer& pace = nullptr) const;
  void Close();

  std::string Path;
  int64_t Size = 0;
  uint32_t Version = 0;
  int64_t DeclaredCount = 0;
  int64_t TableCount = 0;
  std::vector<GRFEntry> Entries;
  bool Readable = false;
  std::vector<std::string> Problems;
  std::vector<std::string> Notes;
  std::vector<std::string> TruncatedEntries;

 private:
  friend Result<std::unique_ptr<GRF>> OpenGRF(const std::string& path, const std::string& folder);
  GRF();
  void parse();
  // Steps of parse; each returns false after recording the finding that ends it.
  bool readPackedTable(int64_t tablePos, std::vector<uint8_t>* packed, uint32_t* inflatedSize);
  bool inflateTable(const std::vector<uint8_t>& packed, uint32_t inflatedSize);
  void walkTable();
  // The result of an entry that is settled without reading it, if it is.
  std::optional<Result<uint32_t>> settledUnread(const GRFEntry& e) const;

  platform::File f;
  std::vector<uint8_t> table_;  // the inflated file table that entry names view into
  struct Inflater;
  std::unique_ptr<Inflater> zr;  // created by the first entry read, reused by later ones
};

// Opens an archive and reads its header and table. Fails only when the file cannot be
// opened (as platform::File::Open opens it, inside `folder` when one is given) or its
// size cannot be queried.
Result<std::unique_ptr<GRF>> OpenGRF(const std::string& path, const std::string& folder = {});

// A raw entry name as readable text for report lines: the game's Korean code page
// decoded, any byte that is not of it shown as U+FFFD.
std::string displayName(std::string_view raw);

}  // namespace velmar
