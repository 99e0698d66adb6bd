// The process entry on POSIX systems.
#include <string>
#include <vector>

#include "main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return velmar::Main(args);
}
