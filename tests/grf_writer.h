// Builds GRF archive bytes for tests and tools. By default the result is a well-formed
// version 0x200 archive; every header field, record field and table byte can be set
// by hand, so that damaged, cut or foreign archives can be made on purpose.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grf.h"

namespace velmar::testutil {

// `data` as one zlib stream (RFC 1950) at the given level (0 stores it uncompressed).
std::string ZlibCompress(std::string_view data, int level = 6);
// `data` as one gzip member (RFC 1952) at the given level; members that follow each other
// inflate as one text.
std::string GzipCompress(std::string_view data, int level = 6);
// The CRC-32 (IEEE) of `data`, the value EntryCRC returns and manifests store.
uint32_t Crc32(std::string_view data);
// `n` bytes that deflate cannot shrink, different for each seed.
std::string Noise(size_t n, uint32_t seed = 88172645u);

// One file of a fixture archive: its name as a manifest writes it (UTF-8), its inflated
// size and its CRC-32.
struct FixtureEntry {
  std::string name;
  uint32_t size;
  uint32_t crc;
};

// The eight files of the fixture 200-small.grf (and 103-small.grf), in table order.
inline const std::vector<FixtureEntry>& SmallFixtureEntries() {
  static const std::vector<FixtureEntry> entries = {
      {"data\\06guild_r.gat", 800014, 0xF6C3151E},
      {"data\\06guild_r.gnd", 454622, 0xF720A815},
      {"data\\06guild_r.rsw", 69798, 0x65E47F7A},
      {"data\\sprite\\몬스터\\high_orc.act", 491076, 0x2F56A369},
      {"data\\sprite\\몬스터\\high_orc.spr", 250592, 0x5BC0221C},
      {"data\\texture\\chdesk-side1.bmp", 33844, 0x11E0758B},
      {"data\\texture\\chdesk-side2.bmp", 33844, 0x57A7B5DB},
      {"data\\texture\\chdesk-side3.bmp", 17460, 0x09999A00},
  };
  return entries;
}

#ifdef VELMAR_FIXTURES_DIR
// The full path of an archive in the fixtures folder (archives written by other tools).
inline std::string GrfFixture(std::string_view file) {
  return std::string(VELMAR_FIXTURES_DIR) + "/grf/" + std::string(file);
}
#endif

// Writes `bytes` to `path` and opens the file as an archive; null when either fails.
std::unique_ptr<GRF> WriteAndOpen(const std::string& path, std::string_view bytes);

class GrfWriter {
 public:
  // One record of the file table, field by field as it will be stored.
  struct Record {
    std::string name;
    uint32_t compSize = 0;
    uint32_t alignedSize = 0;
    uint32_t realSize = 0;
    uint8_t flags = 0x01;
    uint32_t offset = 0;
  };

  // Appends `content` zlib-compressed to the data area, with a record that describes it.
  // The reference stays valid while the writer lives.
  Record& AddFile(std::string_view name, std::string_view content, uint8_t flags = 0x01, int level = 6);
  // Appends `stored` to the data area as it is, with a record claiming `realSize`.
  Record& AddStored(std::string_view name, std::string_view stored, uint32_t realSize, uint8_t flags = 0x01);
  // A record without data and without the file flag, as archives list folders.
  Record& AddFolder(std::string_view name);

  // The inflated file table: every record, then `tableTail`.
  std::string Table() const;
  // The archive's bytes.
  std::string Build() const;

  // Bytes 0 to 29 of the header: the signature and the 15 bytes after it.
  std::string signature = std::string("Master of Magic") + std::string(15, '\0');
  uint32_t version = 0x200;
  uint32_t countAdjust = 0;
  std::optional<uint32_t> rawCount;         // default: records + countAdjust + 7
  std::optional<uint32_t> tablePos;         // default: right after the data area
  std::optional<uint32_t> packedTableSize;  // C; default: the length of the packed table
  std::optional<uint32_t> tableSize;        // U; default: the length of Table()
  std::optional<std::string> packedTable;   // replaces the compressed Table()
  int tableLevel = 6;           // zlib level of the table; 0 makes its length independent of the field values
  std::string tableTail;        // raw bytes after the last record
  std::string trailer;          // bytes after the packed table
  std::optional<size_t> cutTo;  // the archive is cut to this length

  std::deque<Record> records;
  std::string data;  // the data area, which starts at byte 46

 private:
  Record& addData(std::string_view name, std::string_view stored, uint32_t realSize, uint8_t flags);
};

}  // namespace velmar::testutil
