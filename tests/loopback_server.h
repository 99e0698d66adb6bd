// A small HTTP server on the loopback interface for the download tests, on both systems.
// Serves one connection at a time:
//   /manifest      200 with the given body
//   /missing       404
//   /redirect/N    a redirect to /redirect/N-1; /redirect/0 is /manifest
//   /big           200 with 5000 bytes
//   /unsized       200 with 5000 bytes and no Content-Length
//   /late          as /manifest, after 1.2 s
//   /endless       200 with a body that goes on until the client stops reading
//   /slow          headers, then nothing until the client gives up
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmar::testutil {

class LoopbackServer {
 public:
  explicit LoopbackServer(std::string manifest);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string Url(const std::string& path) const;
  // The User-Agent header of every request so far.
  std::vector<std::string> UserAgents();

 private:
  using Socket = uintptr_t;  // a file descriptor or a SOCKET

  void Serve();
  std::string ReadRequest(Socket s);
  // False when the client is gone.
  bool Send(Socket s, const std::string& data);
  void Reply(Socket s, const std::string& status, const std::string& body, const std::string& extra = "");
  void Answer(Socket s, const std::string& path);

  std::string manifest_;
  Socket listen_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> userAgents_;
};

}  // namespace velmar::testutil
