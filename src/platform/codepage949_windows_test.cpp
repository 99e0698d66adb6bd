// Windows' own code page 949 as a second opinion on the compiled-in table: the
// game client names its files through it, so every pair the table maps must read
// the same way there.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "euckr.h"

namespace velmar::euckr {
namespace {

// The UTF-16 form of bytes in the given code page, or an empty string when
// Windows refuses them.
std::wstring ToWide(UINT codePage, DWORD flags, const std::string& bytes) {
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), length);
  return wide;
}

TEST(CodePage949Windows, EveryMappedPairDecodesAlike) {
  int mapped = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x41; trail <= 0xFE; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      bool ok = false;
      const std::string utf8 = Decode(pair, &ok);
      if (!ok) continue;
      ++mapped;
      const std::wstring ours = ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8);
      const std::wstring windows = ToWide(949, MB_ERR_INVALID_CHARS, pair);
      ASSERT_EQ(ours.size(), 1u) << lead << " " << trail;
      ASSERT_EQ(windows, ours) << std::hex << lead << " " << trail;
    }
  }
  EXPECT_EQ(mapped, 17048);
}

}  // namespace
}  // namespace velmar::euckr
