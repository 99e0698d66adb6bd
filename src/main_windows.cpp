// The process entry on Windows. The wide entry point (linked with -municode) gets the
// arguments as Windows holds them, so a folder name in any script survives; they go on
// as UTF-8 like every other text in the program.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "main.h"
#include "platform/platform.h"
#include "platform/wide_windows.h"

int wmain(int argc, wchar_t** argv) {
  velmar::platform::RestrictLibrarySearch();
  // Output lines end in "\n" as the program writes them, also when redirected to a
  // file or pipe; the C runtime's text mode would make them "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(velmar::platform::Narrow(argv[i]));
  return velmar::Main(args);
}
