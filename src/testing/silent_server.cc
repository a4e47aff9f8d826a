/*
 * Listens on a loopback port or a Unix socket and serves it from a thread that reads and counts
 * bytes but never writes. Both constructors end in Listen, which starts the thread only when
 * listen and the stop pipe succeed. Any failure leaves listen_fd_ at -1, so ok() is false and
 * there is no thread to join. The destructor writes to the stop pipe to wake Serve's poll, then
 * joins the thread.
 */
#include "testing/silent_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "testing/background.h"

namespace cvxtest {

SilentServer::SilentServer() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed address has port 0, so the kernel chooses a free port, and getsockname reads back
  // which one it chose.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  port_ = ntohs(addr.sin_port);
  Listen(fd);
}

SilentServer::SilentServer(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which the zeroed address supplies.
  if (fd < 0 || path.size() >= sizeof addr.sun_path) {
    if (fd >= 0) ::close(fd);
    return;
  }
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  Listen(fd);
}

void SilentServer::Listen(int fd) {
  if (::listen(fd, 16) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  listen_fd_ = fd;
  thread_ = std::thread([this] { Serve(); });
}

SilentServer::~SilentServer() {
  if (thread_.joinable()) {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
  }
  for (int fd : {listen_fd_, stop_[0], stop_[1]})
    if (fd >= 0) ::close(fd);
}

void SilentServer::Serve() {
  // Index 0 is the stop pipe, 1 the listener, the rest the connections,
  // which stay open (unanswered) until the server goes.
  std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
  char buf[4096];
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      const int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // A new entry starts with revents 0, so the loop below skips it until the next poll.
      if (conn >= 0) fds.push_back({conn, POLLIN, 0});
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        // received_ is atomic because received() reads it from other threads while this one adds
        // to it.
        received_ += static_cast<std::size_t>(n);
      } else {
        fds[i].events = 0;  // ended by the peer: nothing more to read
        // poll skips a negative fd, and ~ can be undone, so the descriptor is still known when it
        // has to be closed: 7 becomes -8, and ~(-8) is 7 again.
        fds[i].fd = ~fds[i].fd;
      }
    }
  }
  for (size_t i = 2; i < fds.size(); ++i) ::close(fds[i].fd < 0 ? ~fds[i].fd : fds[i].fd);
}

bool SilentServer::WaitForBytesBeyond(std::size_t seen, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return received() > seen; }, timeout);
}

}  // namespace cvxtest
