// The scan and the hash as a program of their own, so scan_hash.sh can time them
// beside find and openssl.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "scan.h"

using namespace velmar;

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "scan") == 0) {
    ScanResult scan = scanFolder(argv[2], newMatcher(defaultIgnore()));
    std::printf("%zu files, %zu errors\n", scan.files.size(), scan.errors.size());
    std::fflush(stdout);
    // Leaves without freeing the map: the scan is what is timed, not the clean-up that
    // a check run does once at its end.
    std::_Exit(0);
  }
  if (argc == 3 && std::strcmp(argv[1], "hash") == 0) {
    Result<platform::FileInfo> info = platform::Stat(argv[2]);
    Result<std::string> digest = hashFile({"bench", argv[2], info.value.size});
    std::printf("%s\n", digest.ok() ? digest.value.c_str() : digest.err.message().c_str());
    return digest.ok() ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s scan FOLDER | hash FILE\n", argv[0]);
  return 2;
}
