/*
 * Breaks or alters a sample client in one named way. ApplyDamage finds the name in kDamages and
 * calls the function beside it, which works on files in `dir`, draws its choices, if it has any,
 * from the caller's generator and returns a line of report text or an error. Two of the archive
 * cases find entries through OpenGRF and reach their bytes at computed file positions;
 * RepackArchive also writes a fresh archive through ArchiveFile and moves it over the old one.
 */
#include "sample_damage.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "grf.h"
#include "manifest.h"
#include "platform/platform.h"
#include "sample_archive.h"
#include "sample_content.h"
#include "sample_files.h"
#include "sample_plan.h"
#include "util/format.h"
#include "util/path.h"
#include "util/text.h"

namespace velmar::sample {
namespace {

// Entry offsets count from the end of the header, so this is added to each: Offset 0 lies at byte
// 46 of the file.
constexpr int64_t kHeaderSize = 46;

Result<std::unique_ptr<GRF>> OpenReadable(const std::string& path) {
  auto g = OpenGRF(path);
  if (!g.ok()) return g.err;
  if (!g.value->Readable) return Errorf("%s is not a readable archive", path);
  return g;
}

// A DLL of the game goes missing: deleted by an antivirus or a half-done uninstall.
Result<std::string> RemoveDll(const std::string& dir, Rng& rng) {
  auto list = platform::ReadDir(dir);
  std::vector<std::string> dlls;
  for (const platform::DirEntry& e : list.value) {
    if (e.type == platform::FileType::kRegular && EndsWith(AsciiLower(e.name), ".dll")) dlls.push_back(e.name);
  }
  if (dlls.empty()) return Errorf("no DLL in %s", dir);
  const std::string& victim = rng.Pick(dlls);
  if (Error err = platform::RemoveFile(path::Join(dir, victim))) return err;
  return Sprintf("removed %s", victim);
}

// The second archive ends early, as after an interrupted download.
Result<std::string> CutArchive(const std::string& dir, Rng& rng) {
  const std::string full = path::Join(dir, kSecondArchive);
  auto info = platform::Stat(full);
  if (!info.ok()) return info.err;
  // The multiplication comes first, as the percentage divided by 100 on its own would be 0:
  // 1,000,000 bytes at 70 keep 700,000. The part lost is the end, where Finish put the file table.
  const int64_t keep = info.value.size * rng.Between(55, 85) / 100;
  if (Error err = Truncate(full, keep)) return err;
  return Sprintf("cut %s from %d to %d bytes", kSecondArchive, info.value.size, keep);
}

// A few bytes inside one entry of the server's archive change: a bad sector, a
// faulty patch. The archive's table stays intact, so only unpacking shows it.
Result<std::string> CorruptEntry(const std::string& dir, Rng& rng) {
  const std::string full = path::Join(dir, kServerArchive);
  auto g = OpenReadable(full);
  if (!g.ok()) return g.err;
  // Most of the game's files have Korean names; one of them shows how the report spells them.
  std::vector<const GRFEntry*> candidates, korean;
  for (const GRFEntry& e : g.value->Entries) {
    // Small entries are skipped so that 16 bytes fit inside from the middle on: with CompSize 256
    // they cover bytes 128 to 143.
    if (e.Flags != 0x01 || e.CompSize < 256) continue;
    candidates.push_back(&e);
    if (HasNonAscii(e.Name)) korean.push_back(&e);
  }
  if (!korean.empty()) candidates = korean;
  if (candidates.empty()) return Errorf("no entry of %s is large enough to damage", kServerArchive);
  const GRFEntry& victim = *rng.Pick(candidates);
  std::string garbage(16, '\0');
  rng.Fill(garbage.data(), garbage.size());
  // Widened to 64 bits before the sum, as a 32-bit Offset near 4 GiB would wrap once the rest is
  // added.
  const int64_t at = int64_t{victim.Offset} + kHeaderSize + victim.CompSize / 2;
  const std::string name = displayName(victim.Name);
  // The position and the name are worked out before this, as `victim` refers to an entry owned by
  // the archive. Closing before Overwrite matters on Windows, where an open handle can block
  // writers.
  g.value->Close();
  if (Error err = Overwrite(full, at, garbage)) return err;
  return Sprintf("overwrote 16 bytes of %s inside %s", name, kServerArchive);
}

Result<std::string> Unpack(const platform::File& f, const GRFEntry& e) {
  std::string stored(e.CompSize, '\0');
  if (Error err = f.ReadAt(stored.data(), stored.size(), int64_t{e.Offset} + kHeaderSize)) return err;
  std::string content(e.RealSize, '\0');
  // uncompress reads the buffer's capacity from here and puts back the number of bytes written.
  // That count is checked besides the return code, because a valid stream shorter than RealSize
  // still returns Z_OK.
  uLongf produced = e.RealSize;
  const int rc = uncompress(reinterpret_cast<Bytef*>(content.data()), &produced,
                            reinterpret_cast<const Bytef*>(stored.data()), static_cast<uLong>(stored.size()));
  // An entry of RealSize 0, such as the plan's blank.bmp, skips both checks and comes back empty.
  if (e.RealSize > 0 && (rc != Z_OK || produced != e.RealSize)) return Errorf("cannot unpack %s", displayName(e.Name));
  return content;
}

// The server's archive rebuilt by a GRF editor: the same files in a new order and
// compression, so the file differs while every entry is still right.
Result<std::string> RepackArchive(const std::string& dir, Rng&) {
  const std::string full = path::Join(dir, kServerArchive);
  auto g = OpenReadable(full);
  if (!g.ok()) return g.err;
  auto f = platform::File::Open(full);
  if (!f.ok()) return f.err;
  // These point into g.value->Entries, so the archive stays open until the last entry is written.
  std::vector<const GRFEntry*> entries;
  for (const GRFEntry& e : g.value->Entries) entries.push_back(&e);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const GRFEntry* a, const GRFEntry* b) { return a->Name < b->Name; });
  const std::string temp = full + ".repack";
  auto out = ArchiveFile::Create(temp);
  if (!out.ok()) return out.err;
  for (const GRFEntry* e : entries) {
    auto content = Unpack(f.value, *e);
    if (!content.ok()) return content.err;
    // e->Name is already in its stored form, so it is passed on without encoding. WriteArchive
    // packs at level 1 or 6, so level 9 is new to its entries.
    if (Error err = out.value->Add(e->Name, content.value, 9)) return err;
  }
  if (Error err = out.value->Finish()) return err;
  // Both readers let go before the rename, because Windows can refuse to replace a file that is
  // open.
  f.value.Close();
  g.value->Close();
  if (Error err = Replace(temp, full)) return err;
  return Sprintf("repacked %s: the same %d files, sorted by name and packed at level 9", kServerArchive,
                 entries.size());
}

// dgVoodoo, the usual graphics wrapper for old Direct3D games, dropped next to the game.
Result<std::string> AddWrapper(const std::string& dir, Rng& rng) {
  const std::pair<const char*, int64_t> files[] = {{"ddraw.dll", 288 * 1024}, {"D3DImm.dll", 118 * 1024}};
  for (const auto& [name, size] : files) {
    if (Error err = platform::WriteFile(path::Join(dir, name), MakeContent(".dll", size, rng))) return err;
  }
  const std::string conf =
      "[General]\r\nOutputAPI = d3d11_fl10_1\r\nFullScreenMode = false\r\n\r\n[DirectX]\r\n"
      "VideoCard = internal3D\r\nVRAM = 256\r\n";
  if (Error err = platform::WriteFile(path::Join(dir, "dgVoodoo.conf"), conf)) return err;
  return std::string("added the dgVoodoo wrapper: ddraw.dll, D3DImm.dll, dgVoodoo.conf");
}

// The time here matches the stamp in the .dmp name that AddCrashLog writes; change both together.
constexpr std::string_view kErrorLog =
    "Velmar.exe crash report\r\n"
    "client version : 2019-05-30aRagexeRE (Velmar 1.1)\r\n"
    "time           : 2026-12-13 21:14:03\r\n"
    "\r\n"
    "exception      : EXCEPTION_ACCESS_VIOLATION (0xC0000005)\r\n"
    "access violation reading address 00000018\r\n"
    "eip            : 00A3F1C2  esp : 0019F5C0  ebp : 0019F5E8\r\n"
    "last resource  : data\\sprite\\npc\\kafra_01.spr (velmar.grf)\r\n"
    "\r\n"
    "call stack:\r\n"
    "0x00A3F1C2  Velmar.exe\r\n"
    "0x00A41E07  Velmar.exe\r\n"
    "0x00A4A911  Velmar.exe\r\n"
    "0x7C37A3F0  MSVCR71.dll\r\n"
    "0x76C9FA29  KERNEL32.DLL\r\n"
    "0x77D9B2EB  ntdll.dll\r\n";

// What a crash leaves behind: the client's error log and a minidump.
Result<std::string> AddCrashLog(const std::string& dir, Rng& rng) {
  if (Error err = platform::WriteFile(path::Join(dir, "errorlog.txt"), kErrorLog)) return err;
  std::string dump = "MDMP\x93\xA7";
  dump.resize(96 * 1024);
  // The first six bytes, the signature, are kept; the rest of the 96 KiB is random.
  rng.Fill(dump.data() + 6, dump.size() - 6);
  if (Error err = platform::WriteFile(path::Join(dir, "Velmar_20261213_211403.dmp"), dump)) return err;
  return std::string("added errorlog.txt and Velmar_20261213_211403.dmp");
}

struct Damage {
  std::string_view name;
  Result<std::string> (*apply)(const std::string& dir, Rng& rng);
};

// The order here is the order DamageNames returns, and a name must be unique, as ApplyDamage takes
// the first match.
const Damage kDamages[] = {
    {"missing-file", RemoveDll},         {"truncated-archive", CutArchive}, {"corrupt-entry", CorruptEntry},
    {"repacked-archive", RepackArchive}, {"wrapper-dll", AddWrapper},       {"crash-log", AddCrashLog},
};

}  // namespace

std::vector<std::string_view> DamageNames() {
  std::vector<std::string_view> names;
  for (const Damage& d : kDamages) names.push_back(d.name);
  return names;
}

Result<std::string> ApplyDamage(std::string_view name, const std::string& dir, Rng& rng) {
  for (const Damage& d : kDamages) {
    if (d.name == name) return d.apply(dir, rng);
  }
  return Errorf("unknown damage %q", name);
}

}  // namespace velmar::sample
