/*
 * Makes up a file's bytes from its extension and a random generator. FormatOf looks the extension
 * up in kFormats, MakeContent writes the magic found there and lets the filler of that Shape run
 * up to the exact size, and CompressedShare turns the same Shape into an estimate of the packed
 * size. The fillers append to one string and draw from the caller's generator in a fixed order, so
 * adding, dropping or moving a draw changes the bytes that follow.
 */
#include "sample_content.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "euckr.h"

namespace velmar::sample {
namespace {

enum class Shape { kLua, kText, kSprite, kImage, kMap, kNoise, kProgram };

struct Format {
  std::string_view ext;
  Shape shape;
  std::string_view magic;
};

using namespace std::string_view_literals;

// The sv suffix keeps the zero bytes: the .tga magic has four bytes, but as a plain literal it
// would end at its first byte and come out empty.
const Format kFormats[] = {
    {".lua", Shape::kLua, ""sv},
    {".lub", Shape::kLua, ""sv},
    {".txt", Shape::kText, ""sv},
    {".xml", Shape::kText, "<?xml version=\"1.0\" encoding=\"euc-kr\" ?>\r\n"sv},
    {".ini", Shape::kText, ""sv},
    {".spr", Shape::kSprite, "SP\x01\x02"sv},
    {".act", Shape::kSprite, "AC\x05\x02"sv},
    {".imf", Shape::kSprite, "\x00\x00\x00\x00"sv},
    {".pal", Shape::kNoise, ""sv},
    {".bmp", Shape::kImage, "BM"sv},
    {".tga", Shape::kImage, "\x00\x00\x02\x00"sv},
    {".jpg", Shape::kNoise, "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"sv},
    {".gat", Shape::kMap, "GRAT\x01\x02"sv},
    {".gnd", Shape::kMap, "GRGN\x01\x07"sv},
    {".rsw", Shape::kMap, "GRSW\x02\x01"sv},
    {".rsm", Shape::kMap, "GRSM\x01\x05"sv},
    {".wav", Shape::kNoise, "RIFF\x00\x00\x00\x00WAVEfmt "sv},
    {".mp3", Shape::kNoise, "ID3\x03\x00\x00\x00\x00\x00\x00"sv},
    {".exe", Shape::kProgram, "MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xFF\xFF"sv},
    {".dll", Shape::kProgram, "MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xFF\xFF"sv},
    {".asi", Shape::kProgram, "MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xFF\xFF"sv},
};

// Matches case and dot exactly; an unlisted or empty extension gets the noise shape without magic,
// so it counts as incompressible. The reference stays valid because both the table and the
// fallback are static.
const Format& FormatOf(std::string_view ext) {
  for (const Format& f : kFormats) {
    if (f.ext == ext) return f;
  }
  static const Format unknown{"", Shape::kNoise, ""};
  return unknown;
}

// Words for the Lua tables and message lists; Korean ones are stored in EUC-KR, as
// the game's own text files are.
const std::vector<std::string_view> kWords = {"Poring",   "Apple",    "Red_Potion", "Knife",  "Cotton_Shirt",
                                              "Fly_Wing", "Jellopy",  "Sword",      "Bow",    "Rod",
                                              "Mace",     "Ribbon",   "Glasses",    "Boots",  "Guard",
                                              "Muffler",  "Prontera", "Geffen",     "사과",   "빨간포션",
                                              "하얀포션", "나비날개", "파리날개",   "젤로피", "단검",
                                              "활",       "로드",     "리본",       "모자",   "검사",
                                              "마법사",   "궁수",     "상인",       "도둑",   "기사",
                                              "프론테라", "게펜",     "벨마르"};

std::string EucKr(std::string_view utf8) {
  std::optional<std::string> encoded = euckr::Encode(utf8);
  return encoded ? *encoded : std::string(utf8);
}

// Encoded once, on the first call, since the line functions ask for the list again for each line.
const std::vector<std::string>& EncodedWords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    for (std::string_view w : kWords) out.push_back(EucKr(w));
    return out;
  }();
  return words;
}

// 24 characters suffice for any int64_t, the longest being 19 digits and a sign, so ec needs no
// check. to_chars writes no terminator, hence the append up to end.
void AppendNumber(std::string* out, int64_t n) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out->append(buf, end);
}

// Appends one of four snippets, the first spanning six lines. Each draw sits in its own statement
// because C++ leaves the evaluation order of function arguments open, and joined draws could give
// other bytes on another compiler.
void AppendLuaLine(std::string* out, Rng& rng) {
  const std::vector<std::string>& words = EncodedWords();
  switch (rng.Below(4)) {
    case 0:
      out->append("\t[");
      AppendNumber(out, rng.Between(501, 32000));
      out->append("] = {\r\n\t\tunidentifiedDisplayName = \"");
      out->append(rng.Pick(words));
      out->append("\",\r\n\t\tidentifiedDisplayName = \"");
      out->append(rng.Pick(words));
      out->append("\",\r\n\t\tslotCount = ");
      AppendNumber(out, rng.Between(0, 4));
      out->append(",\r\n\t\tClassNum = ");
      AppendNumber(out, rng.Between(0, 2000));
      out->append("\r\n\t},\r\n");
      break;
    case 1:
      out->append("\tlocal ");
      out->append(rng.Pick(words));
      out->append(" = GetV(V_POSITION, myid)\r\n");
      break;
    case 2:
      out->append("\tif (MyState == FOLLOW_ST) then\r\n\t\tOnFOLLOW_ST()\r\n\tend\r\n");
      break;
    default:
      out->append("-- ");
      out->append(rng.Pick(words));
      out->append(" ");
      AppendNumber(out, rng.Between(0, 99999));
      out->append("\r\n");
  }
}

void AppendTextLine(std::string* out, Rng& rng) {
  const std::vector<std::string>& words = EncodedWords();
  const int64_t n = rng.Between(1, 8);
  for (int64_t i = 0; i < n; ++i) {
    if (i) out->push_back(' ');
    out->append(rng.Pick(words));
  }
  out->append("#\r\n");
}

// `line` must add at least one byte per call, or the loop would not end. The final cut may fall
// inside a line or between the two bytes of a Korean character.
void FillText(std::string* out, size_t size, Rng& rng, void (*line)(std::string*, Rng&)) {
  while (out->size() < size) line(out, rng);
  out->resize(size);
}

// Palette-indexed pixels: transparent runs between short runs of a few colours.
void FillSprite(std::string* out, size_t size, Rng& rng) {
  while (out->size() < size) {
    out->append(static_cast<size_t>(rng.Between(4, 64)), '\0');
    const size_t run = static_cast<size_t>(rng.Between(4, 48));
    // The base stays below 200 and the offset added to it below 24, so the highest value is 199 +
    // 23 = 222, which fits a byte.
    const uint64_t base = rng.Below(200);
    for (size_t i = 0; i < run; ++i) out->push_back(static_cast<char>(base + rng.Below(24)));
  }
  out->resize(size);
}

// Uncompressed pixels: runs of one colour that drifts slowly, and rows that often
// repeat the row above, as in interface art and textures.
void FillImage(std::string* out, size_t size, Rng& rng) {
  constexpr size_t kRow = 768;
  uint64_t colour = rng.Below(256);
  while (out->size() < size) {
    const size_t rowStart = out->size();
    if (rowStart >= kRow && rng.Below(4) == 0) {
      const std::string above = out->substr(rowStart - kRow, kRow);
      out->append(above);
      continue;
    }
    while (out->size() < rowStart + kRow) {
      // The unsigned sum may wrap below zero, and the mask turns that into a step around the byte:
      // 1 plus a draw of 0 minus 3 is -2 modulo 2^64, whose low byte is 254.
      colour += rng.Below(7) - 3;
      out->append(static_cast<size_t>(rng.Between(1, 8)), static_cast<char>(colour & 0xFF));
    }
  }
  out->resize(size);
}

// Height fields and object lists: repeated cells with occasional changes.
void FillMap(std::string* out, size_t size, Rng& rng) {
  char cell[20];
  rng.Fill(cell, sizeof cell);
  while (out->size() < size) {
    // A cell thus appears about four times in a row on average, which gives zlib repeats to find.
    if (rng.Below(4) == 0) rng.Fill(cell, sizeof cell);
    out->append(cell, sizeof cell);
  }
  out->resize(size);
}

// `size` is the length to reach, not the number of bytes to add.
void FillNoise(std::string* out, size_t size, Rng& rng) {
  const size_t start = out->size();
  // With start past size, resize would cut the string and size - start would wrap to a huge count.
  if (start >= size) return;
  out->resize(size);
  rng.Fill(out->data() + start, size - start);
}

// Machine code between padding and import names.
void FillProgram(std::string* out, size_t size, Rng& rng) {
  static constexpr std::string_view kImports = "KERNEL32.dll\0GetProcAddress\0LoadLibraryA\0d3d9.dll\0"sv;
  while (out->size() < size) {
    switch (rng.Below(3)) {
      case 0:
        out->append(static_cast<size_t>(rng.Between(8, 256)), '\0');
        break;
      case 1:
        out->append(kImports);
        break;
      default:
        FillNoise(out, out->size() + static_cast<size_t>(rng.Between(64, 2048)), rng);
    }
  }
  out->resize(size);
}

}  // namespace

// `size` must not be negative: the cast below would turn it into a huge length.
std::string MakeContent(std::string_view ext, int64_t size, Rng& rng) {
  const Format& format = FormatOf(ext);
  const size_t n = static_cast<size_t>(size);
  std::string out;
  // The fillers pass n by at most 2048 bytes before they cut back, so the slack spares a
  // reallocation.
  out.reserve(n + 4096);
  out.append(format.magic.substr(0, std::min(format.magic.size(), n)));
  switch (format.shape) {
    case Shape::kLua:
      FillText(&out, n, rng, AppendLuaLine);
      break;
    case Shape::kText:
      FillText(&out, n, rng, AppendTextLine);
      break;
    case Shape::kSprite:
      FillSprite(&out, n, rng);
      break;
    case Shape::kImage:
      FillImage(&out, n, rng);
      break;
    case Shape::kMap:
      FillMap(&out, n, rng);
      break;
    case Shape::kNoise:
      FillNoise(&out, n, rng);
      break;
    case Shape::kProgram:
      FillProgram(&out, n, rng);
      break;
  }
  return out;
}

// PackLevel compares this with 1.0, so the noise shape, given exactly 1.0 here, is the one packed
// at the fastest level.
double CompressedShare(std::string_view ext) {
  switch (FormatOf(ext).shape) {
    case Shape::kLua:
    case Shape::kText:
      return 0.12;
    case Shape::kImage:
      return 0.2;
    case Shape::kMap:
      return 0.27;
    case Shape::kSprite:
      return 0.47;
    case Shape::kProgram:
      return 0.7;
    case Shape::kNoise:
      return 1.0;
  }
  return 1.0;
}

}  // namespace velmar::sample
