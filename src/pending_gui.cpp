// PLACEHOLDER until the window lands; deleted by it.
#include "gui_windows.h"
namespace velmar {
bool runGUI(const cliOptions&) { return false; }
bool guiFallback() { return true; }
}  // namespace velmar
