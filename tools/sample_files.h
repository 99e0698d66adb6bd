// Folder operations the sample tool needs beyond the platform layer: creating folder
// trees, copying a client, removing one. UTF-8 paths throughout.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace velmar::sample {

std::filesystem::path FsPath(std::string_view utf8);

Error MakeDirs(const std::string& path);
// Copies the folder `from` to `to`, which must not exist yet.
Error CopyTree(const std::string& from, const std::string& to);
// True when the path does not exist or is an empty folder.
bool IsAbsentOrEmpty(const std::string& path);
Error Truncate(const std::string& path, int64_t size);
// Replaces bytes of an existing file in place.
Error Overwrite(const std::string& path, int64_t offset, std::string_view bytes);
// Moves `from` over `to`, replacing it.
Error Replace(const std::string& from, const std::string& to);

}  // namespace velmar::sample
