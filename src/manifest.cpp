#include "manifest.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "manifest_json.h"
#include "platform/platform.h"
#include "util/format.h"
#include "util/path.h"
#include "util/text.h"
#include "util/worker_pool.h"

namespace velmar {

std::string boundText(int64_t bytes) {
  constexpr int64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  if (bytes >= kGiB && bytes % kGiB == 0) return Sprintf("%d GiB", bytes / kGiB);
  if (bytes >= kMiB && bytes % kMiB == 0) return Sprintf("%d MiB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0) return Sprintf("%d KiB", bytes / kKiB);
  return Sprintf("%d bytes", bytes);
}

void MGRF::Add(std::string_view name, uint32_t size, int64_t crc) {
  Entries.push_back(MEntry{names_.Copy(name), size, crc});
}

namespace {

// zlib counts in 32-bit units; longer data goes in pieces.
uInt Piece(size_t n) { return static_cast<uInt>(std::min<size_t>(n, size_t{1} << 30)); }

Error textTooLarge(const ManifestBounds& bounds) {
  return Errorf("manifest is too large: its JSON text is longer than %s", boundText(bounds.TextBytes));
}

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
// What it inflates is bounded in bytes and time: a small gzip can inflate to any size.
class GzipSource : public ChunkSource {
 public:
  GzipSource(std::string_view data, const ManifestBounds& bounds)
      : data_(data), bounds_(bounds), out_(new char[kChunk]) {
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
    if (done_) return {};
    if (std::chrono::steady_clock::now() >= bounds_.Deadline) {
      const auto ms = bounds_.TimeLimit.count();
      const std::string limit = ms % 1000 == 0 ? Sprintf("%d", ms / 1000) : Sprintf("%.1f", ms / 1000.0);
      Stop(Errorf("manifest could not be unpacked within the download's time limit of %s s", limit));
      return {};
    }
    zs_.next_out = reinterpret_cast<Bytef*>(out_.get());
    zs_.avail_out = kChunk;
    while (!done_ && zs_.avail_out == kChunk) Step();
    std::string_view piece(out_.get(), kChunk - zs_.avail_out);
    const auto left = static_cast<size_t>(bounds_.TextBytes - given_);
    if (piece.size() > left) {
      Stop(textTooLarge(bounds_));
      piece = piece.substr(0, left);
    }
    given_ += static_cast<int64_t>(piece.size());
    return piece;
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
    given_ = 0;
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
    Error e = Errorf("gzip: %s", why);
    Stop(headerRead_ ? Errorf("manifest is damaged: %w", e) : e);
  }

  void Stop(Error err) {
    done_ = true;
    if (!err_) err_ = std::move(err);
  }

  std::string_view data_;
  const ManifestBounds& bounds_;
  int64_t given_ = 0;  // bytes handed out since the start
  std::unique_ptr<char[]> out_;
  z_stream zs_{};
  gz_header header_{};
  bool ready_ = false;
  size_t pos_ = 0;
  bool done_ = false;
  bool headerRead_ = false;
  Error err_;
};

// Text is compressed a piece of this size at a time, each piece on whichever worker is
// free with the window of text before it as its dictionary, and the pieces are joined
// into one gzip member. The size is fixed, so the bytes do not depend on the number of
// workers; text of one piece comes out as zlib's own gzip writer gives it.
constexpr size_t kGzipPiece = size_t{1} << 20;
constexpr size_t kDeflateWindow = size_t{1} << MAX_WBITS;

// Raw deflate of data[from, to) at level 9. A piece before the last ends on a byte
// boundary with an empty stored block and no final mark, so the next one can follow it.
Result<std::string> deflatePiece(std::string_view data, size_t from, size_t to) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Error::New("gzip: cannot start the compressor");
  }
  const size_t window = std::min(from, kDeflateWindow);
  if (window > 0) {
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(data.data() + from - window), static_cast<uInt>(window));
  }
  const bool last = to == data.size();
  std::string out(deflateBound(&zs, static_cast<uLong>(to - from)) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + from));
  zs.avail_in = static_cast<uInt>(to - from);
  size_t used = 0;
  int rc = Z_OK;
  for (;;) {
    const uInt room = Piece(out.size() - used);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    zs.avail_out = room;
    rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    used += room - zs.avail_out;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (!last && zs.avail_out > 0 && zs.avail_in == 0) break;
    out.resize(out.size() * 2);
  }
  deflateEnd(&zs);
  if (rc != (last ? Z_STREAM_END : Z_OK)) return Errorf("gzip: %s", zError(rc));
  out.resize(used);
  return out;
}

void appendLittleEndian(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

Result<std::string> GzipCompress(std::string_view data, const WorkerPool& pool) {
  const size_t pieces = std::max<size_t>(1, (data.size() + kGzipPiece - 1) / kGzipPiece);
  std::vector<Result<std::string>> packed(pieces);
  pool.ForEach(
      pieces,
      [&](const WorkerPool::worker&, size_t i) {
        packed[i] = deflatePiece(data, i * kGzipPiece, std::min(data.size(), (i + 1) * kGzipPiece));
      },
      [] {});
  // No file name or time; level 9 (2) and an "unknown" operating system (255), so that
  // every build writes the same bytes.
  std::string out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\xFF", 10);
  for (const Result<std::string>& p : packed) {
    if (!p.ok()) return p.err;
    out += p.value;
  }
  uLong crc = crc32(0, nullptr, 0);
  for (size_t at = 0; at < data.size();) {
    const uInt n = Piece(data.size() - at);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), n);
    at += n;
  }
  appendLittleEndian(out, static_cast<uint32_t>(crc));
  appendLittleEndian(out, static_cast<uint32_t>(data.size()));
  return out;
}

// A new file beside the target, renamed over it: a link under the target's name is
// replaced, never written through, and a failed write leaves the old manifest whole.
Error writeReplacing(const std::string& path, std::string_view data) {
  Result<std::string> temp = platform::CreateTempFile(path::Dir(path), "." + path::Base(path) + ".*.tmp", data,
                                                      /*ownerOnly=*/false);
  if (!temp.ok()) return temp.err;
  if (Error err = platform::RenameOver(temp.value, path)) {
    (void)platform::RemoveFile(temp.value);
    return err;
  }
  return {};
}

Error CheckFormat(const Manifest& m) {
  constexpr int64_t kFormat = 1;
  if (m.Format == kFormat) return {};
  return Errorf("manifest format %d is not supported by this checker (expects %d); download the latest checker",
                m.Format, kFormat);
}

}  // namespace

Result<std::unique_ptr<Manifest>> parseManifest(std::string_view data, const ManifestBounds& bounds) {
  auto m = std::make_unique<Manifest>();
  Error jsonErr;
  bool pastBound = false;
  if (IsGzip(data)) {
    GzipSource src(data, bounds);
    jsonErr = readManifestJSON(src, *m, bounds, &pastBound);
    // Damage after the JSON text still counts; after a bound nothing more is read.
    if (!pastBound) src.Drain();
    if (src.err()) return src.err();
  } else {
    if (static_cast<int64_t>(data.size()) > bounds.TextBytes) return textTooLarge(bounds);
    PlainSource src(data);
    jsonErr = readManifestJSON(src, *m, bounds, &pastBound);
  }
  if (jsonErr) return Errorf("manifest is not valid: %w", jsonErr);
  if (Error err = CheckFormat(*m)) return err;
  return m;
}

Error saveManifest(const Manifest& m, const std::string& path, const WorkerPool& pool) {
  std::string text = writeManifestJSON(m);
  if (EndsWith(AsciiLower(path), ".gz")) {
    Result<std::string> packed = GzipCompress(text, pool);
    if (!packed.ok()) return packed.err;
    text = std::move(packed.value);
  }
  if (Error err = writeReplacing(path, text)) return Errorf("write %s: %w", path, err);
  return {};
}

}  // namespace velmar
