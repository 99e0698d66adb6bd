// A GRF archive written entry by entry straight to disk, so archives of gigabytes never
// sit in memory. The shared test writer lays out records, file table and header; this
// class only streams its data area out as it grows.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "grf_writer.h"
#include "util/error.h"

namespace velmar::sample {

class ArchiveFile {
 public:
  static Result<std::unique_ptr<ArchiveFile>> Create(const std::string& path);

  // `rawName` as stored (EUC-KR, "\" separators); `content` is compressed at `level`.
  Error Add(std::string_view rawName, std::string_view content, int level);
  // Writes the file table and the header, and closes the file.
  Error Finish();

  int64_t entries() const { return static_cast<int64_t>(writer_.records.size()); }

 private:
  ArchiveFile() = default;

  std::string path_;
  std::ofstream out_;
  testutil::GrfWriter writer_;
  uint64_t written_ = 0;  // bytes of the data area already on disk
};

}  // namespace velmar::sample
