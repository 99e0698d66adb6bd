// Prints a probe script as powershell.exe receives it from the checker, so that
// the grammar tests parse the checker's own fixed first lines rather than a
// copy of them. Usage: ps_script_text FILE.ps1
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "diag_windows.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ps_script_text FILE.ps1\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ps_script_text: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string text = velmar::psScriptText(script);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
