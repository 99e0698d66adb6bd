/*
 * Answers HTTP requests from a background thread so that tests can drive a client through normal,
 * redirected, delayed and unending responses. The constructor opens the listening socket and
 * starts Serve, which takes one connection at a time through ReadRequest and Answer, then closes
 * it. The test thread and the server thread share the atomic stop_ and the mutex-guarded
 * userAgents_. Every long wait is cut into short polls that recheck stop_, so the destructor's
 * join returns soon.
 */
#include "loopback_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velmar::testutil {
namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
using AddrLen = int;
constexpr int kSendFlags = 0;
int PollOne(NativeSocket s, int timeoutMs, short events = POLLIN) {
  WSAPOLLFD p{s, events, 0};
  return WSAPoll(&p, 1, timeoutMs);
}
void CloseSocket(NativeSocket s) { closesocket(s); }
bool IsValid(NativeSocket s) { return s != INVALID_SOCKET; }
// Winsock needs starting once per process.
void StartSockets() {
  // The result is kept, so after a failed start each later server reports the failure too.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) ADD_FAILURE() << "WSAStartup failed";
}
#else
using NativeSocket = int;
using AddrLen = socklen_t;
// Without this flag, writing to a connection the client has closed raises SIGPIPE, which by
// default ends the test process.
constexpr int kSendFlags = MSG_NOSIGNAL;
// Above 0 means ready, 0 a timeout, below 0 an error. A hangup also counts as ready, so the recv
// or send that follows has to detect it.
int PollOne(NativeSocket s, int timeoutMs, short events = POLLIN) {
  pollfd p{s, events, 0};
  return poll(&p, 1, timeoutMs);
}
void CloseSocket(NativeSocket s) { close(s); }
bool IsValid(NativeSocket s) { return s >= 0; }
void StartSockets() {}
#endif

NativeSocket Native(uintptr_t s) { return static_cast<NativeSocket>(s); }

}  // namespace

LoopbackServer::LoopbackServer(std::string manifest) : manifest_(std::move(manifest)) {
  StartSockets();
  const NativeSocket s = socket(AF_INET, SOCK_STREAM, 0);
  listen_ = static_cast<Socket>(s);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  AddrLen len = sizeof addr;
  // Port 0 in addr lets the system pick a free port; getsockname writes the chosen one back for
  // port_.
  if (!IsValid(s) || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 16) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "cannot listen on the loopback interface";
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because Serve uses listen_ at once.
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  // The order matters: join would never return without stop_, and Serve may still be polling
  // listen_ until the join is done.
  stop_ = true;
  thread_.join();
  CloseSocket(Native(listen_));
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackServer::UserAgents() {
  std::lock_guard<std::mutex> lock(mu_);
  return userAgents_;
}

void LoopbackServer::Serve() {
  while (!stop_) {
    if (PollOne(Native(listen_), 20) <= 0) continue;
    const NativeSocket s = accept(Native(listen_), nullptr, nullptr);
    if (!IsValid(s)) continue;
    Answer(static_cast<Socket>(s), ReadRequest(static_cast<Socket>(s)));
    CloseSocket(s);
  }
}

// The request's path; records its User-Agent header.
std::string LoopbackServer::ReadRequest(Socket s) {
  std::string req;
  char buf[4096];
  // Reads up to the blank line that ends the headers; two seconds of silence or a closed
  // connection also ends the loop, leaving a partial request.
  while (req.find("\r\n\r\n") == std::string::npos) {
    if (PollOne(Native(s), 2000) <= 0) break;
    const auto n = recv(Native(s), buf, sizeof buf, 0);
    if (n <= 0) break;
    req.append(buf, static_cast<size_t>(n));
  }
  const std::string uaKey = "\r\nUser-Agent: ";
  if (size_t at = req.find(uaKey); at != std::string::npos) {
    size_t from = at + uaKey.size();
    std::lock_guard<std::mutex> lock(mu_);
    userAgents_.push_back(req.substr(from, req.find("\r\n", from) - from));
  }
  // For "GET /big HTTP/1.1" start is 4 and the next space is at 8, giving "/big". With an empty
  // request npos + 1 wraps to 0 and the path is empty, which Answer turns into a 404.
  size_t start = req.find(' ') + 1;
  return req.substr(start, req.find(' ', start) - start);
}

bool LoopbackServer::Send(Socket s, const std::string& data) {
  size_t done = 0;
  // send may accept only part of the data, so the loop resumes at done.
  while (done < data.size()) {
    const auto n = send(Native(s), data.data() + done, static_cast<int>(data.size() - done), kSendFlags);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void LoopbackServer::Reply(Socket s, const std::string& status, const std::string& body, const std::string& extra) {
  // Each header line in extra must bring its own CRLF, since the blank line follows directly.
  Send(s, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
              extra + "\r\n" + body);
}

void LoopbackServer::Answer(Socket s, const std::string& path) {
  const std::string redirect = "/redirect/";
  if (path == "/manifest") {
    Reply(s, "200 OK", manifest_);
  } else if (path.rfind(redirect, 0) == 0) {
    int left = std::stoi(path.substr(redirect.size()));
    if (left == 0) return Reply(s, "200 OK", manifest_);
    // /redirect/2 leads to /redirect/1, then /redirect/0, so N is the number of redirects before
    // the manifest.
    Reply(s, "302 Found", "", "Location: " + redirect + std::to_string(left - 1) + "\r\n");
  } else if (path == "/big") {
    Reply(s, "200 OK", std::string(5000, 'b'));
  } else if (path == "/late") {
    // Most of a short time limit passes before the answer comes.
    for (int i = 0; i < 60 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Reply(s, "200 OK", manifest_);
  } else if (path == "/unsized") {
    // No length announced: the body ends where the connection does.
    Send(s, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(5000, 'u'));
  } else if (path == "/endless") {
    Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\nConnection: close\r\n\r\n");
    // Small pieces, each once there is room for it: a client that stops reading without
    // closing cannot hold the server past the end of the test.
    const std::string piece(4096, 'e');
    while (!stop_) {
      // A poll timeout only loops back to stop_; a failed Send means the client has gone.
      if (PollOne(Native(s), 20, POLLOUT) > 0 && !Send(s, piece)) break;
    }
  } else if (path == "/slow") {
    Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n");
    // Hold the connection until the client closes it or the test ends.
    for (int i = 0; i < 500 && !stop_; ++i) {
      // The request has been read already, so readiness here normally means the client closed. The
      // loop gives up after 500 waits of 20 ms, about 10 s.
      if (PollOne(Native(s), 20) > 0) break;
    }
  } else {
    Reply(s, "404 Not Found", "not here");
  }
}

}  // namespace velmar::testutil
