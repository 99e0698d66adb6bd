// The browser that shows the checker's window, and the few desktop services around it:
// finding and starting the browser with its DevTools pipe, the question box, opening a
// URL and the display's DPI. One implementation per OS: browser_posix.cpp and
// browser_windows.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace velmar::platform {

// A browser started with a DevTools pipe (--remote-debugging-pipe): NUL-terminated JSON
// messages go in through Write and come back through Read. Destroying the object closes
// our pipe ends and, when the browser has not ended by then, ends it.
class BrowserProcess {
 public:
  virtual ~BrowserProcess() = default;
  // Blocks until everything is written.
  virtual Error Write(std::string_view bytes) = 0;
  // Blocks until the browser sends something; 0 when its end of the pipe has closed.
  // Called from one thread only, which may differ from the writing thread.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // True when the browser ended within the time.
  virtual bool WaitForExit(std::chrono::milliseconds timeout) = 0;
  virtual void Kill() = 0;
};

// The browser to use: on Windows Microsoft Edge, else Google Chrome (the registry's App
// Paths, then the usual install folders), else the WebView2 Runtime's browser (the newest
// version that its registration or its install folders hold); elsewhere chromium,
// chromium-browser, google-chrome or microsoft-edge on the search path. Empty when there
// is none.
std::string FindBrowser();

// Starts `exe` with `args` and the switches that connect its DevTools pipe.
Result<std::unique_ptr<BrowserProcess>> StartBrowser(const std::string& exe, const std::vector<std::string>& args);

enum class Answer { kYes, kNo, kCancel };

// A question with the buttons Yes, No and Cancel and the information icon, without an
// owner window. Windows shows a message box; a failed box counts as Cancel. Elsewhere the
// desktop's dialog tool (zenity) asks; closing it counts as Cancel, and without a display
// or the tool the answer is No.
Answer AskYesNoCancel(const std::string& title, const std::string& text);

// Hands a URL to the desktop (the shell's "open" verb on Windows, xdg-open elsewhere);
// the outcome is not reported.
void OpenURL(const std::string& url);

// What GetDpiForSystem reports, when the system has that function.
std::optional<unsigned> SystemDPIFromOS();

}  // namespace velmar::platform
