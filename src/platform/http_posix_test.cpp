// The manifest download against a small HTTP server on the loopback interface.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manifest_sources.h"
#include "test_util.h"

namespace velmar {
namespace {

using std::chrono::milliseconds;

// Serves one connection at a time:
//   /manifest      200 with the manifest bytes
//   /missing       404
//   /redirect/N    a redirect to /redirect/N-1; /redirect/0 is /manifest
//   /big           200 with 5000 bytes
//   /slow          headers, then nothing until the client gives up
class LoopbackServer {
 public:
  // Binds to port 0, so the system picks a free port and test runs side by side do not collide;
  // getsockname then reads the chosen port back for Url. The thread starts in the constructor's
  // body, when every member is already initialised, including those declared after thread_.
  explicit LoopbackServer(std::string manifest) : manifest_(std::move(manifest)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on the loopback interface";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: the flag ends the loops in Serve and Answer, and the join makes sure that
  // the thread no longer uses listen_ when it is closed.
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Returns a copy made under the lock, because the server thread may append to the list at the
  // same time.
  std::vector<std::string> UserAgents() {
    std::lock_guard<std::mutex> lock(mu_);
    return userAgents_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      // The wait is cut into 20 ms steps so that stop_ is noticed soon even when no client
      // connects.
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      Answer(fd, ReadRequest(fd));
      close(fd);
    }
  }

  // The request's path; records its User-Agent header.
  std::string ReadRequest(int fd) {
    std::string req;
    char buf[4096];
    // A request may arrive in pieces, so reading goes on to the blank line that ends the headers.
    // A client that sends nothing for 2 seconds or hangs up ends the loop with what has come so
    // far.
    while (req.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, static_cast<size_t>(n));
    }
    // The leading line break ties the match to the start of a header line. The name is matched
    // with exactly this spelling.
    const std::string uaKey = "\r\nUser-Agent: ";
    if (size_t at = req.find(uaKey); at != std::string::npos) {
      size_t from = at + uaKey.size();
      std::lock_guard<std::mutex> lock(mu_);
      userAgents_.push_back(req.substr(from, req.find("\r\n", from) - from));
    }
    // In "GET /manifest HTTP/1.1" the first space is at 3, so the path starts at 4 and runs 9
    // characters to the space at 13. Without any space, npos + 1 wraps to 0 and the whole text is
    // returned, which Answer meets with a 404 unless it happens to be a known path.
    size_t start = req.find(' ') + 1;
    return req.substr(start, req.find(' ', start) - start);
  }

  void Send(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
      // hung up into an error return; otherwise SIGPIPE would end the test program.
      ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // Each line in `extra` must bring its own line end, because the blank line that closes the
  // headers follows it directly.
  void Reply(int fd, const std::string& status, const std::string& body, const std::string& extra = "") {
    Send(fd, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n" + extra + "\r\n" + body);
  }

  void Answer(int fd, const std::string& path) {
    const std::string redirect = "/redirect/";
    if (path == "/manifest") {
      Reply(fd, "200 OK", manifest_);
    } else if (path.rfind(redirect, 0) == 0) {
      // Counts down through the path: /redirect/2 sends the client to /redirect/1, then to
      // /redirect/0, which serves the manifest, so N is exactly the number of redirects followed.
      int left = std::stoi(path.substr(redirect.size()));
      if (left == 0) return Reply(fd, "200 OK", manifest_);
      Reply(fd, "302 Found", "", "Location: " + redirect + std::to_string(left - 1) + "\r\n");
    } else if (path == "/big") {
      Reply(fd, "200 OK", std::string(5000, 'b'));
    } else if (path == "/slow") {
      Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n");
      // Hold the connection until the client closes it or the test ends.
      for (int i = 0; i < 500 && !stop_; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) break;
      }
    } else {
      Reply(fd, "404 Not Found", "not here");
    }
  }

  std::string manifest_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> userAgents_;
};

std::string GzipManifest(const std::string& mainExe) {
  Manifest m;
  m.Format = 1;
  m.MainExe = mainExe;
  testing::ScratchDir dir;
  const std::string file = dir.Full("m.json.gz");
  // An Error that tests false means success.
  EXPECT_FALSE(saveManifest(m, file));
  return testing::ReadAll(file);
}

class HttpDownload : public ::testing::Test {
 protected:
  // Must stay declared before server, whose constructor takes it.
  const std::string manifest = GzipManifest("from-server.exe");
  LoopbackServer server{manifest};
};

TEST_F(HttpDownload, FetchesTheBodyWithTheCheckersUserAgent) {
  Result<std::string> body = httpGet(server.Url("/manifest"));
  ASSERT_TRUE(body.ok()) << body.err.message();
  EXPECT_EQ(body.value, manifest);
  // Each test gets a new fixture and so a new server, which makes this a check that exactly one
  // request was sent, too. The header is recorded before the answer goes out, so it is in the list
  // once httpGet returns.
  EXPECT_EQ(server.UserAgents(), std::vector<std::string>{"Velmar-Checker/1.1.0"});
}

TEST_F(HttpDownload, StatusOtherThan200IsAnError) {
  Result<std::string> body = httpGet(server.Url("/missing"));
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.err.message(), server.Url("/missing") + " returned HTTP 404");
}

TEST_F(HttpDownload, FollowsAtMostTenRedirects) {
  Result<std::string> ten = httpGet(server.Url("/redirect/10"));
  ASSERT_TRUE(ten.ok()) << ten.err.message();
  EXPECT_EQ(ten.value, manifest);

  Result<std::string> eleven = httpGet(server.Url("/redirect/11"));
  ASSERT_FALSE(eleven.ok());
  // The eleventh redirect must fail as a redirect error, not be passed off as an unexpected status
  // such as 302.
  EXPECT_EQ(eleven.err.message().find("returned HTTP"), std::string::npos) << eleven.err.message();
}

TEST_F(HttpDownload, CutsTheBodyAtTheLimit) {
  platform::HttpLimits limits;
  limits.max_body = 1000;
  Result<std::string> body = httpGet(server.Url("/big"), limits);
  ASSERT_TRUE(body.ok()) << body.err.message();
  EXPECT_EQ(body.value, std::string(1000, 'b'));
}

TEST_F(HttpDownload, GivesUpAtTheTimeLimit) {
  platform::HttpLimits limits;
  limits.total_time = milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  Result<std::string> body = httpGet(server.Url("/slow"), limits);
  EXPECT_FALSE(body.ok());
  // The server lets go only after about 10 seconds, and the incomplete body would then fail as
  // well. The 5 second bound is what shows that the client's own 300 ms limit ended the request.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

class FindManifestOnline : public HttpDownload {
 protected:
  // Runs the search with two scratch folders and the test server as the download address, and
  // keeps what it printed in `printed`, which each call overwrites.
  ManifestSearch Find(const std::string& src, const std::string& urlPath, bool offline,
                      const platform::HttpLimits& limits = {}) {
    ::testing::internal::CaptureStdout();
    ManifestSearch found =
        findManifestIn(src, client.path(), offline, ManifestPlaces{checker.path(), server.Url(urlPath), limits});
    printed = ::testing::internal::GetCapturedStdout();
    return found;
  }

  testing::ScratchDir checker;
  testing::ScratchDir client;
  std::string printed;
};

TEST_F(FindManifestOnline, DownloadsWhenNoFileServes) {
  // The bytes start like a gzip file but do not go on as one. The space after \x08 also ends the
  // escape, which would otherwise swallow the "da" of "damaged" as hex digits.
  checker.Write("velmar-manifest.json.gz", "\x1f\x8b\x08 damaged");
  ManifestSearch found = Find("", "/manifest", false);
  ASSERT_TRUE(found.manifest) << found.error;
  EXPECT_EQ(found.manifest->MainExe, "from-server.exe");
  EXPECT_EQ(found.source, server.Url("/manifest"));
  EXPECT_EQ(found.error, "") << "the damaged file's error is not reported";
  EXPECT_EQ(printed, "Downloading the official file list from " + server.Url("/manifest") + " ...\n");
}

TEST_F(FindManifestOnline, ReportsWhatWentWrong) {
  struct Case {
    const char* name;
    std::string urlPath;
    bool offline;
    int64_t maxBody;
    std::string want;
  } cases[] = {
      {"server answers 404", "/missing", false, 1 << 20, server.Url("/missing") + " returned HTTP 404"},
      {"offline: no download", "/manifest", true, 1 << 20, "no manifest file found"},
      {"cut-off body", "/manifest", false, 20, "manifest is damaged: gzip: unexpected end of data"},
  };
  for (const Case& c : cases) {
    platform::HttpLimits limits;
    limits.max_body = c.maxBody;
    ManifestSearch found = Find("", c.urlPath, c.offline, limits);
    EXPECT_FALSE(found.manifest) << c.name;
    EXPECT_EQ(found.error, c.want) << c.name;
    // The download line is printed before the outcome is known, so it appears for failed downloads
    // too and is absent only when offline.
    EXPECT_EQ(printed.empty(), c.offline) << c.name;
  }
}

TEST_F(FindManifestOnline, ANamedURLIsFetchedEvenOffline) {
  // The default address would answer 404, so success can only come from the named one.
  ManifestSearch found = Find(server.Url("/manifest"), "/missing", true);
  ASSERT_TRUE(found.manifest) << found.error;
  EXPECT_EQ(found.source, server.Url("/manifest"));
}

}  // namespace
}  // namespace velmar
