#include "grf_inflate.h"

namespace velmar {

namespace {

Error unexpectedEOF() { return Error::New("unexpected EOF"); }

Error inflaterError(const z_stream& z, int rc) { return Error::New(z.msg != nullptr ? z.msg : zError(rc)); }

}  // namespace

zlibStream::~zlibStream() {
  if (ready_) inflateEnd(&z_);
}

Error zlibStream::Start(std::span<const uint8_t> in) {
  if (!ready_) {
    if (inflateInit(&z_) != Z_OK) return inflaterError(z_, Z_MEM_ERROR);
    ready_ = true;
  } else {
    inflateReset(&z_);
  }
  if (in.size() < 2) return unexpectedEOF();
  // Inputs come from 32-bit size fields, so they fit zlib's counters.
  static_assert(sizeof(uInt) >= sizeof(uint32_t));
  // Feeding the header alone makes zlib judge it before any data is decoded.
  uint8_t none = 0;
  z_.next_in = const_cast<Bytef*>(in.data());
  z_.avail_in = 2;
  z_.next_out = &none;
  z_.avail_out = 0;
  const int rc = inflate(&z_, Z_NO_FLUSH);
  if (rc != Z_OK) return inflaterError(z_, rc);
  // zlib would only ask for the dictionary later; the archive format never uses one.
  if ((in[1] & 0x20) != 0) return Error::New(zError(Z_NEED_DICT));
  z_.avail_in = static_cast<uInt>(in.size() - 2);
  return {};
}

void zlibStream::More(std::span<const uint8_t> in) {
  z_.next_in = const_cast<Bytef*>(in.data());
  z_.avail_in = static_cast<uInt>(in.size());
}

Result<size_t> zlibStream::Read(std::span<uint8_t> out, bool* ended) {
  z_.next_out = out.data();
  z_.avail_out = static_cast<uInt>(out.size());
  while (z_.avail_out > 0) {
    const int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      *ended = true;
      break;
    }
    if (rc == Z_OK) continue;
    // Output that filled `out` stands; an error behind it shows on the next call.
    if (z_.avail_out == 0) break;
    if (rc == Z_BUF_ERROR) {
      // The input ran out mid-stream. What came out before stands, so that a caller
      // with more input can go on.
      if (z_.avail_out < out.size()) break;
      return unexpectedEOF();
    }
    return inflaterError(z_, rc);
  }
  return out.size() - z_.avail_out;
}

}  // namespace velmar
