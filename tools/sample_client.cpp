/*
 * Turns a ClientPlan into a folder of files. WriteClient makes sure the folder is absent or empty,
 * creates it, writes the loose files and then the archives, and stops at the first error, leaving
 * what is already written. Generated bytes come from MakeContent, fed by a generator forked by the
 * names involved.
 */
#include "sample_client.h"

#include <cstdio>
#include <memory>

#include "euckr.h"
#include "platform/platform.h"
#include "sample_archive.h"
#include "sample_content.h"
#include "sample_files.h"
#include "util/format.h"
#include "util/path.h"

namespace velmar::sample {
namespace {

// The zlib level a packer would use for content of this kind: incompressible sound and
// images at the fastest level, where more effort gains nothing.
int PackLevel(std::string_view ext) { return CompressedShare(ext) >= 1.0 ? 1 : 6; }

Error WriteArchive(const PlannedArchive& a, const std::string& dir, const Rng& rng) {
  auto file = ArchiveFile::Create(path::Join(dir, a.file));
  if (!file.ok()) return file.err;
  const Rng archiveRng = rng.Fork(a.file);
  int64_t bytes = 0;
  for (const PlannedEntry& e : a.entries) {
    std::optional<std::string> raw = euckr::Encode(e.name);
    if (!raw) return Errorf("%s has no EUC-KR form", e.name);
    // The fork goes by the archive's name first and the entry's second, so an entry of the same
    // name in two archives has a stream of its own in each.
    Rng contentRng = archiveRng.Fork(e.name);
    const std::string content = MakeContent(e.ext, e.size, contentRng);
    if (Error err = file.value->Add(*raw, content, PackLevel(e.ext))) return err;
    bytes += e.size;
  }
  if (Error err = file.value->Finish()) return err;
  std::fputs(Sprintf("  %-12s %7d entries, %8.1f MB unpacked\n", a.file, a.entries.size(),
                     static_cast<double>(bytes) / 1048576)
                 .c_str(),
             stdout);
  std::fflush(stdout);
  return {};
}

Error WriteLooseFile(const PlannedFile& f, const std::string& dir, const Rng& rng) {
  const std::string full = path::Join(dir, path::FromSlash(f.rel));
  // The parent folder, such as BGM for BGM/01.mp3, is made on demand, since the plan lists files
  // and not folders.
  if (Error err = MakeDirs(path::Dir(full))) return err;
  // Fixed text, as DATA.INI has, wins over generated content; f.size then goes unused.
  if (!f.text.empty()) return platform::WriteFile(full, f.text);
  Rng contentRng = rng.Fork(f.rel);
  return platform::WriteFile(full, MakeContent(f.ext, f.size, contentRng));
}

}  // namespace

Error WriteClient(const ClientPlan& plan, const std::string& dir, const Rng& rng) {
  if (!IsAbsentOrEmpty(dir)) return Errorf("%s exists and is not empty", dir);
  if (Error err = MakeDirs(dir)) return err;
  for (const PlannedFile& f : plan.files) {
    if (Error err = WriteLooseFile(f, dir, rng)) return err;
  }
  for (const PlannedArchive& a : plan.archives) {
    if (Error err = WriteArchive(a, dir, rng)) return err;
  }
  return {};
}

}  // namespace velmar::sample
