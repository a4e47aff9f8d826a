#include "rpc/conn.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "base/hostport.h"

namespace rpc {
namespace {

Status Unavailable(std::string message) {
  return {Code::kUnavailable, "connection error: " + std::move(message)};
}

std::string ErrnoText(std::string_view op, std::string_view what, int err) {
  return base::Error::FromErrno(op, what, err).message();
}

// The system's text for `err`, as our messages write it ("connection refused").
std::string ErrnoDesc(int err) {
  return ErrnoText("", "", err).substr(2);
}

// The text of the TLS library's first queued error, cleared from the queue.
std::string TLSErrorText() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unexpected end of stream";
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : "error " + std::to_string(code);
}

}  // namespace

StatusOr<std::unique_ptr<Waiter>> Waiter::New(const base::Context& ctx) {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected(Status{Code::kInternal, ErrnoText("eventfd", "", errno)});
  std::unique_ptr<Waiter> w(new Waiter(ctx, fd));
  w->on_cancel_ = ctx.AfterCancel([fd] {
    const std::uint64_t one = 1;
    // A full counter already wakes the waiter.
    (void)!::write(fd, &one, sizeof one);
  });
  return w;
}

Waiter::~Waiter() {
  on_cancel_.Stop();
  ::close(wake_fd_);
}

Status Waiter::Ended() const {
  auto err = ctx_.Err();
  if (!err) {
    if (idle_ && base::Context::Clock::now() >= idle_end_) {
      return {Code::kDeadlineExceeded, base::Context::DeadlineExceededError().message()};
    }
    return {};
  }
  if (err->IsCanceled()) return {Code::kCanceled, err->message()};
  return {Code::kDeadlineExceeded, err->message()};
}

void Waiter::SetIdleTimeout(base::Context::Clock::duration idle) {
  idle_ = idle;
  Progress();
}

void Waiter::Progress() {
  if (idle_) idle_end_ = base::Context::Clock::now() + *idle_;
}

Status Waiter::Wait(int fd, short events, short* revents) {
  for (;;) {
    if (Status ended = Ended(); !ended.ok()) return ended;
    int timeout_ms = -1;
    auto deadline = ctx_.Deadline();
    if (idle_ && (!deadline || idle_end_ < *deadline)) deadline = idle_end_;
    if (deadline) {
      const auto left = *deadline - base::Context::Clock::now();
      // Rounded up: waking before the deadline only loops once more.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      timeout_ms = static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1 << 30));
    }
    pollfd fds[2] = {{fd, events, 0}, {wake_fd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {Code::kInternal, ErrnoText("poll", "", errno)};
    }
    if (fds[1].revents != 0) continue;  // cancelled: Ended says so
    if (fds[0].revents != 0) {
      *revents = fds[0].revents;
      return {};
    }
  }
}

Conn::~Conn() {
  if (ssl_) SSL_free(ssl_);
  ::close(fd_);
}

IOResult Conn::Read(char* buf, std::size_t size) {
  if (!ssl_) {
    for (;;) {
      const ssize_t n = ::read(fd_, buf, size);
      if (n > 0) return {IOResult::kDone, static_cast<std::size_t>(n), {}};
      if (n == 0) return {IOResult::kClosed, 0, {}};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {IOResult::kWantRead, 0, {}};
      return {IOResult::kFailed, 0, ErrnoText("read", "", errno)};
    }
  }
  std::size_t n = 0;
  const int r = SSL_read_ex(ssl_, buf, size, &n);
  if (r == 1) return {IOResult::kDone, n, {}};
  const int err = SSL_get_error(ssl_, r);
  switch (err) {
    case SSL_ERROR_WANT_READ:
      return {IOResult::kWantRead, 0, {}};
    case SSL_ERROR_WANT_WRITE:
      return {IOResult::kWantWrite, 0, {}};
    case SSL_ERROR_ZERO_RETURN:
      return {IOResult::kClosed, 0, {}};
    case SSL_ERROR_SYSCALL:
      if (errno != 0) return {IOResult::kFailed, 0, ErrnoText("read", "", errno)};
      return {IOResult::kClosed, 0, {}};
    default:
      return {IOResult::kFailed, 0, "tls: " + TLSErrorText()};
  }
}

IOResult Conn::Write(const char* buf, std::size_t size) {
  if (!ssl_) {
    for (;;) {
      const ssize_t n = ::send(fd_, buf, size, MSG_NOSIGNAL);
      if (n >= 0) return {IOResult::kDone, static_cast<std::size_t>(n), {}};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {IOResult::kWantWrite, 0, {}};
      return {IOResult::kFailed, 0, ErrnoText("write", "", errno)};
    }
  }
  std::size_t n = 0;
  const int r = SSL_write_ex(ssl_, buf, size, &n);
  if (r == 1) return {IOResult::kDone, n, {}};
  switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ:
      return {IOResult::kWantRead, 0, {}};
    case SSL_ERROR_WANT_WRITE:
      return {IOResult::kWantWrite, 0, {}};
    case SSL_ERROR_SYSCALL:
      if (errno != 0) return {IOResult::kFailed, 0, ErrnoText("write", "", errno)};
      return {IOResult::kClosed, 0, {}};
    default:
      return {IOResult::kFailed, 0, "tls: " + TLSErrorText()};
  }
}

base::Context DialContext(const base::Context& ctx, std::size_t left) {
  if (left <= 1) return ctx;
  base::Context::Clock::duration share = kDialTimeout;
  if (auto deadline = ctx.Deadline()) {
    const auto remaining = *deadline - base::Context::Clock::now();
    share = std::clamp<base::Context::Clock::duration>(
        remaining / static_cast<std::int64_t>(left), base::Context::Clock::duration::zero(), share);
  }
  return ctx.WithTimeout(share);
}

std::string UnixPath(const std::string& target) {
  if (target.starts_with("unix://")) return target.substr(7);
  if (target.starts_with("unix:")) return target.substr(5);
  return {};
}

namespace {

// Connects the non-blocking socket `fd` to `addr`; the empty text when
// connected, else why not (kOk status) or the ended context's status.
Status ConnectSocket(Waiter& waiter, int fd, const sockaddr* addr, socklen_t len,
                     std::string* failure) {
  if (::connect(fd, addr, len) == 0) return {};
  if (errno != EINPROGRESS && errno != EINTR) {
    *failure = "connect: " + ErrnoDesc(errno);
    return {};
  }
  short revents = 0;
  if (Status s = waiter.Wait(fd, POLLOUT, &revents); !s.ok()) return s;
  int err = 0;
  socklen_t err_len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) err = errno;
  if (err != 0) *failure = "connect: " + ErrnoDesc(err);
  return {};
}

int NewSocket(int family) {
  return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

StatusOr<int> DialUnix(Waiter& waiter, const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    return std::unexpected(Unavailable("dial unix " + path + ": path too long"));
  }
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  const int fd = NewSocket(AF_UNIX);
  if (fd < 0) return std::unexpected(Unavailable(ErrnoText("socket", "", errno)));
  std::string failure;
  Status s = ConnectSocket(waiter, fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr, &failure);
  if (!s.ok() || !failure.empty()) {
    ::close(fd);
    if (!s.ok()) return std::unexpected(s);
    return std::unexpected(Unavailable("dial unix " + path + ": " + failure));
  }
  return fd;
}

StatusOr<int> DialTCP(Waiter& waiter, const std::string& target) {
  auto split = base::SplitHostPort(target);
  if (!split) return std::unexpected(Unavailable("dial tcp: " + split.error().message()));
  const std::string& host = split->host;
  const std::string& port = split->port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return std::unexpected(
        Unavailable("dial tcp " + target + ": lookup " + host + ": " + ::gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addrs(found, &::freeaddrinfo);
  std::size_t left = 0;
  for (const addrinfo* a = found; a; a = a->ai_next) ++left;
  std::string failure = "no address";
  for (const addrinfo* a = found; a; a = a->ai_next, --left) {
    const int fd = NewSocket(a->ai_family);
    if (fd < 0) {
      failure = ErrnoText("socket", "", errno);
      continue;
    }
    std::string why;
    Status s;
    if (left == 1) {
      s = ConnectSocket(waiter, fd, a->ai_addr, a->ai_addrlen, &why);
    } else if (auto share = Waiter::New(DialContext(waiter.context(), left)); !share) {
      s = share.error();
    } else {
      s = ConnectSocket(**share, fd, a->ai_addr, a->ai_addrlen, &why);
      // The share ran out, not the call: the next address is tried.
      if (!s.ok() && waiter.Ended().ok()) {
        s = {};
        why = "connect: i/o timeout";
      }
    }
    if (!s.ok()) {
      ::close(fd);
      return std::unexpected(s);
    }
    if (why.empty()) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    ::close(fd);
    failure = why;
  }
  return std::unexpected(Unavailable("dial tcp " + target + ": " + failure));
}

// The socket I/O of TLS connections: the socket BIO of the library writes
// with write(2), which raises SIGPIPE when the server has gone; send(2)
// with MSG_NOSIGNAL reports it as an error instead.
int SocketFd(BIO* bio) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

int BioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(SocketFd(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_write(bio);
  }
  return static_cast<int>(n);
}

int BioRead(BIO* bio, char* out, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::recv(SocketFd(bio), out, static_cast<std::size_t>(size), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_read(bio);
  }
  return static_cast<int>(n);
}

long BioCtrl(BIO*, int cmd, long, void*) {
  return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO* NewSocketBio(int fd) {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "nosignal socket");
    if (m) {
      BIO_meth_set_write(m, BioWrite);
      BIO_meth_set_read(m, BioRead);
      BIO_meth_set_ctrl(m, BioCtrl);
      BIO_meth_set_create(m, BioCreate);
    }
    return m;
  }();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (bio) BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
  return bio;
}

// Runs the TLS handshake on `ssl` to its end.
Status Handshake(Waiter& waiter, SSL* ssl, int fd) {
  for (;;) {
    ERR_clear_error();
    const int r = SSL_connect(ssl);
    if (r == 1) return {};
    short events = 0;
    switch (SSL_get_error(ssl, r)) {
      case SSL_ERROR_WANT_READ:
        events = POLLIN;
        break;
      case SSL_ERROR_WANT_WRITE:
        events = POLLOUT;
        break;
      default: {
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
          ERR_clear_error();
          return Unavailable(std::string("tls: failed to verify certificate: ") +
                             X509_verify_cert_error_string(verify));
        }
        if (errno != 0 && ERR_peek_error() == 0) {
          return Unavailable("tls: handshake: " + ErrnoDesc(errno));
        }
        return Unavailable("tls: handshake: " + TLSErrorText());
      }
    }
    errno = 0;
    short revents = 0;
    if (Status s = waiter.Wait(fd, events, &revents); !s.ok()) return s;
  }
}

}  // namespace

StatusOr<std::unique_ptr<Conn>> Dial(Waiter& waiter, const std::string& target, SSL_CTX* tls,
                                     const std::string& server_name) {
  const std::string path = UnixPath(target);
  auto fd = path.empty() ? DialTCP(waiter, target) : DialUnix(waiter, path);
  if (!fd) return std::unexpected(fd.error());
  std::unique_ptr<Conn> conn(new Conn(*fd));
  if (!tls) return conn;

  conn->ssl_ = SSL_new(tls);
  if (!conn->ssl_) return std::unexpected(Unavailable("tls: " + TLSErrorText()));
  SSL* ssl = conn->ssl_;
  BIO* bio = NewSocketBio(conn->fd_);
  if (!bio) return std::unexpected(Unavailable("tls: " + TLSErrorText()));
  SSL_set_bio(ssl, bio, bio);
  static constexpr unsigned char kALPN[] = {2, 'h', '2'};
  if (SSL_set_alpn_protos(ssl, kALPN, sizeof kALPN) != 0 ||
      (!server_name.empty() && (SSL_set_tlsext_host_name(ssl, server_name.c_str()) != 1 ||
                                SSL_set1_host(ssl, server_name.c_str()) != 1))) {
    return std::unexpected(Unavailable("tls: " + TLSErrorText()));
  }
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (Status s = Handshake(waiter, ssl, conn->fd_); !s.ok()) return std::unexpected(s);
  const unsigned char* proto = nullptr;
  unsigned int proto_len = 0;
  SSL_get0_alpn_selected(ssl, &proto, &proto_len);
  if (proto_len != 2 || std::memcmp(proto, "h2", 2) != 0) {
    return std::unexpected(Unavailable("tls: the server did not agree on ALPN \"h2\""));
  }
  return conn;
}

}  // namespace rpc
