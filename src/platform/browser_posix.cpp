// The window's browser and desktop services on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/browser.h"
#include "platform/platform.h"
#include "util/text.h"

namespace velmar::platform {
namespace {

// Where Chromium expects its DevTools pipe: it reads on 3 and writes on 4.
constexpr int kBrowserReadsFD = 3;
constexpr int kBrowserWritesFD = 4;

Error ErrnoError(std::string_view what, int e) { return Error::New(std::string(what) + ": " + std::strerror(e)); }

bool HasDisplay() { return !GetEnv("DISPLAY").empty() || !GetEnv("WAYLAND_DISPLAY").empty(); }

class PosixBrowser : public BrowserProcess {
 public:
  PosixBrowser(pid_t pid, int toBrowser, int fromBrowser) : pid_(pid), to_(toBrowser), from_(fromBrowser) {}

  ~PosixBrowser() override {
    close(to_);
    close(from_);
    if (!WaitForExit(std::chrono::milliseconds(0))) {
      Kill();
      Reap(0);
    }
  }

  Error Write(std::string_view bytes) override {
    // A browser that has gone must not take the program with it: SIGPIPE is held back
    // for this thread, and one raised by our write is taken off again before unblocking.
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    Error err;
    while (!bytes.empty()) {
      ssize_t n = write(to_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err = ErrnoError("write to the browser", errno);
        if (errno == EPIPE) {
          struct timespec noWait {
            0, 0
          };
          sigtimedwait(&pipeOnly, nullptr, &noWait);
        }
        break;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return err;
  }

  Result<size_t> Read(char* buf, size_t n) override {
    for (;;) {
      ssize_t got = read(from_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return ErrnoError("read from the browser", errno);
    }
  }

  bool WaitForExit(std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (Reap(WNOHANG)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void Kill() override {
    if (exited_) return;
    // The browser leads its own process group, so its helper processes go with it.
    if (kill(-pid_, SIGKILL) != 0) kill(pid_, SIGKILL);
  }

 private:
  bool Reap(int flags) {
    if (exited_) return true;
    pid_t r;
    do {
      r = waitpid(pid_, nullptr, flags);
    } while (r < 0 && errno == EINTR);
    exited_ = r == pid_ || (r < 0 && errno == ECHILD);
    return exited_;
  }

  pid_t pid_;
  int to_;
  int from_;
  bool exited_ = false;
};

std::vector<char*> CStrings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecBrowser(const char* exe, char* const* argv, int browserReads, int browserWrites, pid_t parent) {
  setpgid(0, 0);
#ifdef __linux__
  // The browser does not end when the pipe breaks; a window left behind by a checker that
  // was killed would show a page that nobody answers.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
#else
  (void)parent;
#endif
  // Out of the way of 3 and 4 first, so neither dup2 below overwrites the other's source.
  int reads = fcntl(browserReads, F_DUPFD_CLOEXEC, 10);
  int writes = fcntl(browserWrites, F_DUPFD_CLOEXEC, 10);
  dup2(reads, kBrowserReadsFD);  // dup2 leaves close-on-exec off: exactly these two stay open
  dup2(writes, kBrowserWritesFD);
  int devnull = open("/dev/null", O_RDWR);
  dup2(devnull, 0);
  dup2(devnull, 1);
  dup2(devnull, 2);
  signal(SIGPIPE, SIG_DFL);
  execv(exe, argv);
  _exit(127);
}

}  // namespace

std::string FindBrowser() {
  for (const char* name : {"chromium", "chromium-browser", "google-chrome", "microsoft-edge"}) {
    std::string found = FindProgram(name);
    if (!found.empty()) return found;
  }
  return {};
}

Result<std::unique_ptr<BrowserProcess>> StartBrowser(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> argvStrings{exe, "--remote-debugging-pipe"};
  // Chromium refuses to run as root with its sandbox; --test-type hides the warning bar.
  if (geteuid() == 0) {
    argvStrings.push_back("--no-sandbox");
    argvStrings.push_back("--test-type");
  }
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = CStrings(argvStrings);

  int toBrowser[2], fromBrowser[2];
  if (pipe2(toBrowser, O_CLOEXEC) != 0) return ErrnoError("pipe", errno);
  if (pipe2(fromBrowser, O_CLOEXEC) != 0) {
    int e = errno;
    close(toBrowser[0]);
    close(toBrowser[1]);
    return ErrnoError("pipe", e);
  }
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) ExecBrowser(exe.c_str(), argv.data(), toBrowser[0], fromBrowser[1], parent);
  int forkErrno = errno;
  close(toBrowser[0]);
  close(fromBrowser[1]);
  if (pid < 0) {
    close(toBrowser[1]);
    close(fromBrowser[0]);
    return ErrnoError("fork", forkErrno);
  }
  setpgid(pid, pid);
  return std::unique_ptr<BrowserProcess>(new PosixBrowser(pid, toBrowser[1], fromBrowser[0]));
}

Answer AskYesNoCancel(const std::string& title, const std::string& text) {
  if (!HasDisplay() || FindProgram("zenity").empty()) return Answer::kNo;
  // Only extra buttons, so each answer prints its own label and closing prints nothing.
  ProcessResult r = RunProcess("zenity",
                               {"--question", "--switch", "--no-markup", "--no-wrap", "--icon-name=dialog-information",
                                "--title=" + title, "--text=" + text, "--extra-button=Yes", "--extra-button=No",
                                "--extra-button=Cancel"},
                               {}, std::chrono::hours(24));
  const std::string_view answer = TrimSpace(r.output);
  if (answer == "Yes") return Answer::kYes;
  if (answer == "No") return Answer::kNo;
  return Answer::kCancel;
}

void OpenURL(const std::string& url) {
  if (HasDisplay()) StartDetached("xdg-open", {url});
}

std::optional<unsigned> SystemDPIFromOS() { return std::nullopt; }

}  // namespace velmar::platform
