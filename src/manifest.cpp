#include "manifest.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "manifest_json.h"
#include "platform/platform.h"
#include "util/format.h"
#include "util/text.h"

namespace velmar {

void MGRF::Add(std::string_view name, uint32_t size, int64_t crc) {
  Entries.push_back(MEntry{names_.Copy(name), size, crc});
}

namespace {

// zlib counts in 32-bit units; longer data goes in pieces.
uInt Piece(size_t n) { return static_cast<uInt>(std::min<size_t>(n, size_t{1} << 30)); }

bool IsGzip(std::string_view data) {
  return data.size() > 2 && static_cast<unsigned char>(data[0]) == 0x1F && static_cast<unsigned char>(data[1]) == 0x8B;
}

class PlainSource : public ChunkSource {
 public:
  explicit PlainSource(std::string_view data) : data_(data) {}
  std::string_view Next() override {
    if (given_) return {};
    given_ = true;
    return data_;
  }
  void Rewind() override { given_ = false; }

 private:
  std::string_view data_;
  bool given_ = false;
};

// Inflates a gzip stream chunk by chunk, so the whole JSON text is never held at once.
// Members that follow each other read as one stream.
class GzipSource : public ChunkSource {
 public:
  explicit GzipSource(std::string_view data) : data_(data), out_(new char[kChunk]) {
    if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) {
      Fail("cannot start the decompressor");
      return;
    }
    ready_ = true;
    Start();
  }
  ~GzipSource() override {
    if (ready_) inflateEnd(&zs_);
  }
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  std::string_view Next() override {
    zs_.next_out = reinterpret_cast<Bytef*>(out_.get());
    zs_.avail_out = kChunk;
    while (!done_ && zs_.avail_out == kChunk) Step();
    return std::string_view(out_.get(), kChunk - zs_.avail_out);
  }

  void Rewind() override {
    if (!ready_) return;
    inflateReset(&zs_);
    Start();
  }

  // Reads to the end, so that damage after the JSON text still counts.
  void Drain() {
    while (!Next().empty()) {
    }
  }

  // A broken first header in the decompressor's words; any later failure as damage.
  const Error& err() const { return err_; }

 private:
  static constexpr uInt kChunk = 256 * 1024;

  void Start() {
    pos_ = 0;
    zs_.avail_in = 0;
    done_ = false;
    headerRead_ = false;
    err_ = {};
    header_ = {};
    inflateGetHeader(&zs_, &header_);
  }

  void Step() {
    if (zs_.avail_in == 0) {
      if (pos_ == data_.size()) return Fail("unexpected end of data");
      zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data_.data() + pos_));
      zs_.avail_in = Piece(data_.size() - pos_);
      pos_ += zs_.avail_in;
    }
    int rc = inflate(&zs_, Z_NO_FLUSH);
    if (header_.done == 1) headerRead_ = true;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return;  // more input wanted, or output given
    if (rc != Z_STREAM_END) return Fail(zs_.msg != nullptr ? zs_.msg : zError(rc));
    headerRead_ = true;
    if (zs_.avail_in == 0 && pos_ == data_.size()) {
      done_ = true;
    } else {
      inflateReset(&zs_);  // the next member
    }
  }

  void Fail(std::string_view why) {
    done_ = true;
    Error e = Errorf("gzip: %s", why);
    err_ = headerRead_ ? Errorf("manifest is damaged: %w", e) : e;
  }

  std::string_view data_;
  std::unique_ptr<char[]> out_;
  z_stream zs_{};
  gz_header header_{};
  bool ready_ = false;
  size_t pos_ = 0;
  bool done_ = false;
  bool headerRead_ = false;
  Error err_;
};

Result<std::string> GzipCompress(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Error::New("gzip: cannot start the compressor");
  }
  // "Unknown" operating system, so that every build writes the same bytes.
  gz_header header{};
  header.os = 255;
  deflateSetHeader(&zs, &header);
  std::string out(deflateBound(&zs, static_cast<uLong>(std::min<size_t>(data.size(), ULONG_MAX))), '\0');
  size_t in = 0, used = 0;
  int rc = Z_OK;
  do {
    if (zs.avail_in == 0) {
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in));
      zs.avail_in = Piece(data.size() - in);
      in += zs.avail_in;
    }
    if (used == out.size()) out.resize(out.size() * 2);
    uInt room = Piece(out.size() - used);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    zs.avail_out = room;
    rc = deflate(&zs, in == data.size() ? Z_FINISH : Z_NO_FLUSH);
    used += room - zs.avail_out;
  } while (rc == Z_OK || rc == Z_BUF_ERROR);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return Errorf("gzip: %s", zError(rc));
  out.resize(used);
  return out;
}

Error CheckFormat(const Manifest& m) {
  constexpr int64_t kFormat = 1;
  if (m.Format == kFormat) return {};
  return Errorf("manifest format %d is not supported by this checker (expects %d); download the latest checker",
                m.Format, kFormat);
}

}  // namespace

Result<std::unique_ptr<Manifest>> parseManifest(std::string_view data) {
  auto m = std::make_unique<Manifest>();
  Error jsonErr;
  if (IsGzip(data)) {
    GzipSource src(data);
    jsonErr = readManifestJSON(src, *m);
    src.Drain();
    if (src.err()) return src.err();
  } else {
    PlainSource src(data);
    jsonErr = readManifestJSON(src, *m);
  }
  if (jsonErr) return Errorf("manifest is not valid: %w", jsonErr);
  if (Error err = CheckFormat(*m)) return err;
  return m;
}

Error saveManifest(const Manifest& m, const std::string& path) {
  std::string text = writeManifestJSON(m);
  if (EndsWith(AsciiLower(path), ".gz")) {
    Result<std::string> packed = GzipCompress(text);
    if (!packed.ok()) return packed.err;
    text = std::move(packed.value);
  }
  if (Error err = platform::WriteFile(path, text)) return Errorf("write %s: %w", path, err);
  return {};
}

}  // namespace velmar
