// The window front end: a page in a browser window, bridged to the program.
#pragma once

#include <string>

namespace velmar {

struct cliOptions {
  std::string folder;
  std::string exe;
  std::string manifest;
  bool deep = false;
  bool offline = false;
};

// Runs the window until the user closes it and returns true; false at once when no
// window could be created.
bool runGUI(const cliOptions& o);
// Asks what to do when the window cannot start; true means run the text version now.
bool guiFallback();

}  // namespace velmar
