/*
 * Builds archive images in memory for tests: added entries gather in one data block and one list
 * of records, and Build joins header, data, packed table and trailer. Sizes and positions follow
 * from the content unless a field overrides them, so a test can write an image whose parts
 * disagree. Build changes nothing in the writer, and a record altered through the reference its
 * add call returned shows in the next build.
 */
#include "grf_writer.h"

#include <zlib.h>

#include <cstdlib>

#include "platform/platform.h"

namespace velmar::testutil {

namespace {

constexpr size_t kHeaderSize = 46;
constexpr size_t kAlignment = 8;

// Lowest byte first whatever the machine: 0x01020304 is written as 04 03 02 01.
void putLE32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string ZlibCompress(std::string_view data, int level) {
  // compressBound gives the worst case; compress2 then sets size to the length it really wrote,
  // and the resize below cuts to that.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), level) != Z_OK) {
    std::abort();  // only running out of memory gets here
  }
  out.resize(size);
  return out;
}

std::string GzipCompress(std::string_view data, int level) {
  z_stream zs{};
  constexpr int kGzipWindow = 16 + MAX_WBITS;  // 16 asks zlib for the gzip wrapper
  if (deflateInit2(&zs, level, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (done != Z_STREAM_END) std::abort();  // deflateBound leaves room for all of it
  return out;
}

uint32_t Crc32(std::string_view data) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A xorshift sequence: the same seed gives the same bytes. The seed must not be 0, since shifts
// and xors of 0 stay 0 and so would every byte.
std::string Noise(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  uint32_t x = seed;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

std::unique_ptr<GRF> WriteAndOpen(const std::string& path, std::string_view bytes) {
  if (platform::WriteFile(path, bytes)) return nullptr;
  auto opened = OpenGRF(path);
  return opened.ok() ? std::move(opened.value) : nullptr;
}

GrfWriter::Record& GrfWriter::AddFile(std::string_view name, std::string_view content, uint8_t flags, int level) {
  return addData(name, ZlibCompress(content, level), static_cast<uint32_t>(content.size()), flags);
}

GrfWriter::Record& GrfWriter::AddStored(std::string_view name, std::string_view stored, uint32_t realSize,
                                        uint8_t flags) {
  // realSize is passed on as given, so it may differ from what the stored bytes unpack to.
  return addData(name, stored, realSize, flags);
}

GrfWriter::Record& GrfWriter::AddFolder(std::string_view name) {
  records.push_back(Record{std::string(name), 0, 0, 0, 0x00, 0});
  return records.back();
}

GrfWriter::Record& GrfWriter::addData(std::string_view name, std::string_view stored, uint32_t realSize,
                                      uint8_t flags) {
  // Stored data is padded to a multiple of 8 bytes, as the usual packers do.
  const size_t aligned = (stored.size() + kAlignment - 1) / kAlignment * kAlignment;
  // Rounding up makes 13 bytes take 16, while 16 and 0 stay. The offset is the size of data before
  // the append below, so the record must be made first.
  Record r{std::string(name),
           static_cast<uint32_t>(stored.size()),
           static_cast<uint32_t>(aligned),
           realSize,
           flags,
           static_cast<uint32_t>(data.size())};
  data.append(stored);
  data.append(aligned - stored.size(), '\0');
  records.push_back(std::move(r));
  return records.back();
}

std::string GrfWriter::Table() const {
  std::string table;
  for (const Record& r : records) {
    table += r.name;
    table.push_back('\0');
    // The fields follow without gaps: 4 * 4 + 1 = 17 bytes behind the name's NUL.
    putLE32(&table, r.compSize);
    putLE32(&table, r.alignedSize);
    putLE32(&table, r.realSize);
    table.push_back(static_cast<char>(r.flags));
    putLE32(&table, r.offset);
  }
  return table + tableTail;
}

std::string GrfWriter::Build() const {
  const std::string table = Table();
  // A given packedTable goes in as it is, while the default table size further down still comes
  // from Table().
  const std::string packed = packedTable ? *packedTable : ZlibCompress(table, tableLevel);
  std::string out = signature;
  // The signature is padded or cut to 30 bytes; four fields of 4 bytes then bring the header to
  // 46.
  out.resize(30, '\0');
  // Counted from the end of the header, so the default points right behind the data.
  putLE32(&out, tablePos.value_or(static_cast<uint32_t>(data.size())));
  putLE32(&out, countAdjust);
  putLE32(&out, rawCount.value_or(static_cast<uint32_t>(records.size()) + countAdjust + 7));
  putLE32(&out, version);
  out.resize(kHeaderSize, '\0');
  out += data;
  putLE32(&out, packedTableSize.value_or(static_cast<uint32_t>(packed.size())));
  putLE32(&out, tableSize.value_or(static_cast<uint32_t>(table.size())));
  out += packed;
  out += trailer;
  // Cutting comes last, so it can take away any part, even the header; a cutTo beyond the end
  // changes nothing.
  if (cutTo && *cutTo < out.size()) out.resize(*cutTo);
  return out;
}

}  // namespace velmar::testutil
