// A server that takes connections and reads what is sent, and never answers:
// the peer a test needs to show that a call which gets no answer ends with
// its context. It counts the bytes it has read, so that a test acts once the
// client's request has reached it, never on a guess of how long that takes.
// Listens on a loopback TCP port or a Unix socket; a thread of its own
// accepts and reads until the object goes. The methods are thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace cvxtest {

class SilentServer {
 public:
  // Listens on 127.0.0.1 at a free port.
  SilentServer();
  // Listens on the Unix socket `path`.
  explicit SilentServer(const std::string& path);
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  // Whether it listens; the TCP port (0 for a Unix socket).
  bool ok() const { return listen_fd_ >= 0; }
  std::uint16_t port() const { return port_; }

  // The bytes read so far, from every connection.
  std::size_t received() const { return received_.load(); }
  // Waits until more than `seen` bytes have been read in all; whether they
  // were within `timeout`. received() before a call and this after it tell
  // that the call's bytes reached the server.
  bool WaitForBytesBeyond(std::size_t seen, std::chrono::milliseconds timeout) const;

 private:
  void Listen(int fd);
  void Serve();

  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> received_{0};
  std::thread thread_;
};

}  // namespace cvxtest
