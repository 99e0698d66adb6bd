#include "sample_archive.h"

#include <limits>

#include "sample_files.h"
#include "util/format.h"

namespace velmar::sample {
namespace {
constexpr size_t kHeaderSize = 46;
}

Result<std::unique_ptr<ArchiveFile>> ArchiveFile::Create(const std::string& path) {
  std::unique_ptr<ArchiveFile> a(new ArchiveFile());
  a->path_ = path;
  a->out_.open(FsPath(path), std::ios::binary | std::ios::trunc);
  // The header is only known at the end; its place is kept free until then.
  a->out_.write(std::string(kHeaderSize, '\0').data(), kHeaderSize);
  if (!a->out_) return Errorf("cannot create %s", path);
  return a;
}

Error ArchiveFile::Add(std::string_view rawName, std::string_view content, int level) {
  testutil::GrfWriter::Record& r = writer_.AddFile(rawName, content, 0x01, level);
  // The writer counts offsets from the start of its data area, which holds only what
  // is not on disk yet.
  if (written_ + writer_.data.size() > std::numeric_limits<uint32_t>::max()) {
    return Errorf("%s would pass 4 GiB, more than a GRF can address", path_);
  }
  r.offset += static_cast<uint32_t>(written_);
  out_.write(writer_.data.data(), static_cast<std::streamsize>(writer_.data.size()));
  written_ += writer_.data.size();
  writer_.data.clear();
  if (!out_) return Errorf("cannot write %s", path_);
  return {};
}

Error ArchiveFile::Finish() {
  writer_.tablePos = static_cast<uint32_t>(written_);
  const std::string bytes = writer_.Build();  // header and table around an empty data area
  out_.write(bytes.data() + kHeaderSize, static_cast<std::streamsize>(bytes.size() - kHeaderSize));
  out_.seekp(0);
  out_.write(bytes.data(), kHeaderSize);
  out_.close();
  if (!out_) return Errorf("cannot write %s", path_);
  return {};
}

}  // namespace velmar::sample
