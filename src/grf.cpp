/*
 * Opens a GRF archive and turns its header and zlib-packed file table into a list of entries.
 * OpenGRF sets the path, size and file handle, then runs parse once, which reads the packed table,
 * inflates it into table_ and walks its records into Entries. What is wrong with the content lands
 * in Problems or Notes as text, and the first finding that blocks a step ends the parse with
 * Readable still false. Entry names are views into table_, so that buffer has to stay unchanged
 * for as long as the entries are used.
 */
#include "grf.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "grf_inflate.h"
#include "util/format.h"

namespace velmar {

namespace {

constexpr int64_t kHeaderSize = 46;
constexpr int64_t kTableHeaderSize = 8;
// Three 32-bit sizes, one flag byte and a 32-bit offset: 4 + 4 + 4 + 1 + 4 = 17.
constexpr size_t kRecordFields = 17;  // the five fields after a name's terminator
constexpr int64_t kMaxTableBytes = 0x20000000;
constexpr uint32_t kReadableVersion = 0x200;
constexpr uint32_t kLargeVersion = 0x300;
// The table buffer starts at this size (or the declared size, when smaller) and grows
// with the output, so a header that lies about the size costs no memory.
constexpr size_t kFirstTableChunk = size_t{1} << 20;

uint32_t le32(const uint8_t* p) {
  // Each byte is widened before its shift, so a high top byte cannot run into an int's sign bit.
  // The bytes 00 02 00 00 give 0x200.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// The constructor and destructor are defined here because the header only declares Inflater, and
// the unique_ptr holding one needs the complete type to destroy it.
GRF::GRF() = default;
GRF::~GRF() = default;

void GRF::Close() { f.Close(); }

Result<std::unique_ptr<GRF>> OpenGRF(const std::string& path, const std::string& folder) {
  auto file = platform::File::Open(path, folder);
  if (!file.ok()) return file.err;
  auto size = file.value.Size();
  if (!size.ok()) return size.err;  // the handle closes with `file`
  // The constructor is private and only this friend function may call it, so std::make_unique
  // would not compile.
  std::unique_ptr<GRF> g(new GRF());
  g->Path = path;
  g->Size = size.value;
  g->f = std::move(file.value);
  g->parse();
  return g;
}

void GRF::parse() {
  uint8_t header[kHeaderSize];
  if (Size < kHeaderSize) {
    Problems.push_back(Sprintf("file is only %d bytes - too small to be a GRF (empty or incomplete download)", Size));
    return;
  }
  if (Error err = f.ReadAt(reinterpret_cast<char*>(header), sizeof header, 0)) {
    Problems.push_back(Sprintf("cannot read the header: %v", err));
    return;
  }
  if (std::memcmp(header, grfMagic.data(), grfMagic.size()) != 0) {
    Notes.push_back(
        "header is not a standard GRF header (the file may be encrypted/protected, or damaged); only its "
        "checksum can be verified");
    return;
  }
  Version = le32(header + 42);
  if (Version == kLargeVersion) {
    Notes.push_back("GRF version 0x300 (newer large-GRF format); clients from before ~2021 cannot read this format");
    return;
  }
  if (Version != kReadableVersion) {
    Notes.push_back(Sprintf("unusual GRF version 0x%X; 2019 clients expect 0x200", Version));
    return;
  }
  // These 32-bit fields are held as 64-bit values, so the sums and differences below cannot wrap.
  const int64_t tablePos = le32(header + 30);
  const int64_t countAdjust = le32(header + 34);
  const int64_t rawCount = le32(header + 38);
  // A raw count of 110 with an adjustment of 3 declares 100 entries. A damaged header can make
  // this negative, which walkTable allows for.
  DeclaredCount = rawCount - countAdjust - 7;

  std::vector<uint8_t> packed;
  uint32_t inflatedSize = 0;
  if (!readPackedTable(tablePos, &packed, &inflatedSize)) return;
  if (!inflateTable(packed, inflatedSize)) return;
  // Damage found partway through the walk does not undo it: the entries before the damage stay and
  // the archive still counts as readable.
  walkTable();
  Readable = true;
  if (DeclaredCount != TableCount) {
    Notes.push_back(Sprintf("header declares %d entries but the table holds %d", DeclaredCount, TableCount));
  }
  if (!TruncatedEntries.empty()) {
    Problems.push_back(Sprintf("%d file(s) inside point past the end of the GRF - the GRF is truncated/incomplete",
                               TruncatedEntries.size()));
  }
}

bool GRF::readPackedTable(int64_t tablePos, std::vector<uint8_t>* packed, uint32_t* inflatedSize) {
  // The stored table position counts from the end of the header: position 1000 means byte 1046,
  // and the file then needs at least 1054 bytes to hold the table's own header.
  const int64_t start = tablePos + kHeaderSize;
  if (Size < start + kTableHeaderSize) {
    Problems.push_back(
        Sprintf("file table should start at byte %d but the file is only %d bytes - the GRF is truncated (incomplete "
                "download, extract or patch)",
                start, Size));
    return false;
  }
  uint8_t sizes[kTableHeaderSize];
  if (Error err = f.ReadAt(reinterpret_cast<char*>(sizes), sizeof sizes, start)) {
    Problems.push_back(Sprintf("cannot read file table header: %v", err));
    return false;
  }
  const int64_t packedSize = le32(sizes);
  *inflatedSize = le32(sizes + 4);
  const int64_t needed = start + kTableHeaderSize + packedSize;
  if (Size < needed) {
    Problems.push_back(
        Sprintf("file table runs past the end of the file (needs %d bytes, file has %d) - the GRF is "
                "truncated",
                needed, Size));
    return false;
  }
  // The file's length already bounds the packed size, but nothing in the file bounds the inflated
  // size, so both are held to 512 MiB before any buffer is sized from them.
  if (*inflatedSize > kMaxTableBytes || packedSize > kMaxTableBytes) {
    Problems.push_back("file table header has impossible sizes - the GRF is corrupted");
    return false;
  }
  packed->resize(static_cast<size_t>(packedSize));
  if (Error err = f.ReadAt(reinterpret_cast<char*>(packed->data()), packed->size(), start + kTableHeaderSize)) {
    Problems.push_back(Sprintf("cannot read file table: %v", err));
    return false;
  }
  return true;
}

bool GRF::inflateTable(const std::vector<uint8_t>& packed, uint32_t inflatedSize) {
  zlibStream z;
  if (Error err = z.Start(packed)) {
    Problems.push_back(Sprintf("file table cannot be decompressed (corrupted, or encrypted by a protector): %v", err));
    return false;
  }
  // Exactly inflatedSize bytes are taken: whatever follows them, the stream's checksum
  // included, is never read.
  const size_t wanted = inflatedSize;
  table_.resize(std::min(wanted, kFirstTableChunk));
  size_t filled = 0;
  while (filled < wanted) {
    // The buffer doubles only once it is full, and never beyond the wanted size: a 5 MiB table
    // goes through 1, 2, 4 and 5 MiB. A declared size of 0 skips the loop and leaves an empty
    // table.
    if (filled == table_.size()) table_.resize(std::min(wanted, table_.size() * 2));
    bool ended = false;
    auto got = z.Read(std::span(table_).subspan(filled), &ended);
    Error err = got.err;
    if (!err) {
      filled += got.value;
      if (ended && filled < wanted) err = Error::New("unexpected EOF");
    }
    if (err) {
      Problems.push_back(Sprintf("file table is damaged (decompression failed): %v", err));
      table_.clear();
      return false;
    }
  }
  return true;
}

void GRF::walkTable() {
  const uint8_t* table = table_.data();
  const size_t size = table_.size();
  // A record takes at least 18 bytes, an empty name's terminator plus its fields, so an 1800-byte
  // table reserves room for at most 100 entries whatever the header declares.
  Entries.reserve(static_cast<size_t>(std::clamp<int64_t>(DeclaredCount, 0, size / (kRecordFields + 1))));
  size_t pos = 0;
  while (pos < size) {
    const void* nul = std::memchr(table + pos, 0, size - pos);
    const size_t end = nul == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t*>(nul) - table);
    // The whole record must fit before its fields are decoded, or le32 would read past the buffer.
    // A record ending exactly at the table's end is accepted.
    if (nul == nullptr || end + 1 + kRecordFields > size) {
      Problems.push_back(Sprintf("file table is damaged after %d entries", TableCount));
      return;
    }
    const uint8_t* fields = table + end + 1;
    GRFEntry e;
    e.Name = std::string_view(reinterpret_cast<const char*>(table + pos), end - pos);
    e.CompSize = le32(fields);
    e.AlignedSize = le32(fields + 4);
    e.RealSize = le32(fields + 8);
    e.Flags = fields[12];
    e.Offset = le32(fields + 13);
    // Records without the file flag are counted too, though not kept, so TableCount can exceed the
    // size of Entries.
    ++TableCount;
    if ((e.Flags & kGRFFileFlag) != 0) {
      // The larger of the two stored sizes decides: sizes 100 and 104 at offset 1000 end at byte
      // 1150, so a file of 1149 bytes marks the entry as truncated.
      const int64_t dataEnd = int64_t{std::max(e.CompSize, e.AlignedSize)} + e.Offset + kHeaderSize;
      if (Size < dataEnd) {
        TruncatedEntries.push_back(displayName(e.Name));
        e.Flags = 0;  // isPlainFile is false from now on: EntryCRC refuses it
      }
      Entries.push_back(e);
    }
    pos = end + 1 + kRecordFields;
  }
}

}  // namespace velmar
