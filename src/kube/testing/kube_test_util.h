// Helpers for tests that talk to the fake API server: kubeconfig files and a
// local TCP echo service that port-forwards can reach.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "codec/base64.h"
#include "kube/kubeconfig.h"

namespace kube::testing {

// A kubeconfig whose current context reaches `server` as `user_yaml` (the
// lines of the user entry, indented by four spaces), trusting `ca_pem`.
inline std::string Kubeconfig(const std::string& server, const std::string& ca_pem,
                              const std::string& user_yaml, const std::string& ns = "default") {
  return "apiVersion: v1\nkind: Config\ncurrent-context: test\nclusters:\n- name: test\n"
         "  cluster:\n    server: " +
         server + "\n    certificate-authority-data: " + codec::Base64Encode(ca_pem) +
         "\nusers:\n- name: test\n  user:\n" + user_yaml +
         "contexts:\n- name: test\n  context:\n    cluster: test\n    user: test\n"
         "    namespace: " +
         ns + "\n";
}

// A socket connected to 127.0.0.1:port whose reads give up after 10 s; -1
// when the connection fails.
inline int Dial(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until `n` bytes came, the peer closed, or a read timed out.
inline std::string ReadN(int fd, std::size_t n) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

// Echoes every connection back until the peer closes; listens on a free
// port of 127.0.0.1.
class EchoServer {
 public:
  EchoServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        if (stop_) {
          ::close(c);
          return;
        }
        workers_.emplace_back([c] {
          char buf[4096];
          for (;;) {
            ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0 || ::write(c, buf, static_cast<std::size_t>(n)) != n) break;
          }
          ::close(c);
        });
      }
    });
  }
  ~EchoServer() {
    stop_ = true;
    ::close(Dial(port_));  // wakes the accept
    thread_.join();
    ::close(fd_);
    for (auto& w : workers_) w.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> workers_;
};

// A port nothing listens on (bound, then released).
inline std::uint16_t ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace kube::testing
