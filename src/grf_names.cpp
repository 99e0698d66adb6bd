// Entry names are raw bytes in the game's Korean code page; reports show them as text.
#include "euckr.h"
#include "grf.h"
#include "util/format.h"
#include "util/text.h"
#include "util/utf8.h"

namespace velmar {

std::string displayName(std::string_view raw) {
  if (!HasNonAscii(raw)) return std::string(raw);
  // Bytes that are not EUC-KR come out as U+FFFD, which is what a reader should see.
  std::string text = euckr::Decode(raw, nullptr);
  // The codec always gives UTF-8; should it ever not, the raw bytes are shown quoted.
  if (!utf8::IsValid(text)) return Quote(raw);
  return text;
}

}  // namespace velmar
