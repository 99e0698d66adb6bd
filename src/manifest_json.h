// The manifest's JSON form: a streaming reader that fills the records straight from
// the document's bytes (a real manifest holds about a million archive entries, so no
// document tree is built), and the writer of the exact bytes the builder saves.
#pragma once

#include <string>
#include <string_view>

#include "manifest.h"
#include "util/error.h"

namespace velmar {

// The document's bytes, piece by piece: the plain text at once, or inflated chunks.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // The next piece; empty at the end of the document (or when its bytes broke off).
  // A piece stays valid until the next call.
  virtual std::string_view Next() = 0;
  // Starts again at the first byte.
  virtual void Rewind() = 0;
};

// Fills m from the JSON document; the error is the reader's own text, without the
// "manifest is not valid" wrapper. Reads the source up to the end of the document, the
// first syntax error or the first bound passed (the string, depth and count bounds;
// the source keeps the byte bound). `*pastBound` tells which of the last it was.
Error readManifestJSON(ChunkSource& src, Manifest& m, const ManifestBounds& bounds, bool* pastBound);

// The compact JSON text of m followed by one line feed.
std::string writeManifestJSON(const Manifest& m);

}  // namespace velmar
