/*
 * Opens non-blocking stream connections to TCP or Unix-socket targets and can run a TLS client
 * handshake over them. Every blocking step waits through a Waiter. A Waiter polls the socket
 * together with an eventfd that the context's cancellation callback writes to, bounded by the
 * nearer of the context deadline and an optional idle deadline. Dial picks DialUnix or DialTCP,
 * wraps the descriptor in a Conn at once, then attaches an SSL session over a socket BIO that
 * sends with MSG_NOSIGNAL. Failures come back as DialFailure values naming the step and its codes.
 */
#include "net/dial.h"

#include <arpa/inet.h>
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

#include "base/hostport.h"

namespace net {
namespace {

std::string ErrnoText(std::string_view op, int err) {
  return base::Error::FromErrno(op, "", err).message();
}

// The system's text for `err`, as our messages write it ("connection refused").
std::string ErrnoDesc(int err) {
  // Builds the text with an empty operation name and drops its first two characters, leaving only
  // the system's description.
  return ErrnoText("", err).substr(2);
}

// The text of a TLS library error code.
std::string TLSCodeText(unsigned long code) {
  if (code == 0) return "unexpected end of stream";
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : "error " + std::to_string(code);
}

// The first queued TLS library error, cleared from the queue.
unsigned long TakeTLSError() {
  const unsigned long code = ERR_get_error();
  // Clears the rest of the queue too, so this call's errors cannot be mistaken for the cause of a
  // later one.
  ERR_clear_error();
  return code;
}

}  // namespace

base::Result<std::unique_ptr<Waiter>> Waiter::New(const base::Context& ctx) {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return base::Error::FromErrno("eventfd", "", errno);
  std::unique_ptr<Waiter> w(new Waiter(ctx, fd));
  // The callback only bumps the eventfd counter, which makes the descriptor readable for the poll
  // in Wait.
  w->on_cancel_ = ctx.AfterCancel([fd] {
    const std::uint64_t one = 1;
    // A full counter already wakes the waiter.
    (void)!::write(fd, &one, sizeof one);
  });
  return w;
}

Waiter::~Waiter() {
  // Unregistered first so the callback can no longer write to the descriptor once it is closed and
  // its number possibly reused.
  on_cancel_.Stop();
  ::close(wake_fd_);
}

std::optional<base::Error> Waiter::Ended() const {
  if (auto err = ctx_.Err()) return err;
  if (idle_ && base::Context::Clock::now() >= idle_end_) {
    return base::Context::DeadlineExceededError();
  }
  return std::nullopt;
}

void Waiter::SetIdleTimeout(base::Context::Clock::duration idle) {
  // Setting the bound also starts it from now, so a call made long after the last Progress does
  // not end the next wait at once.
  idle_ = idle;
  Progress();
}

void Waiter::Progress() {
  // Without an idle bound this does nothing, so callers may call it after every transfer.
  if (idle_) idle_end_ = base::Context::Clock::now() + *idle_;
}

base::Result<short> Waiter::Wait(int fd, short events) {
  for (;;) {
    // Checked each round: the eventfd is never drained, so after cancellation poll keeps returning
    // and only this check ends the loop.
    if (auto ended = Ended()) return *ended;
    int timeout_ms = -1;
    auto deadline = ctx_.Deadline();
    // The poll timeout follows whichever comes first: a context deadline in 5 s and an idle end in
    // 2 s give a 2 s timeout.
    if (idle_ && (!deadline || idle_end_ < *deadline)) deadline = idle_end_;
    if (deadline) {
      const auto left = *deadline - base::Context::Clock::now();
      // Rounded up: waking before the deadline only loops once more.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      // A passed deadline gives 0, so poll returns at once and Ended reports it; the upper clamp
      // keeps the count within int.
      timeout_ms = static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1 << 30));
    }
    pollfd fds[2] = {{fd, events, 0}, {wake_fd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::FromErrno("poll", "", errno);
    }
    if (fds[1].revents != 0) continue;  // cancelled: Ended says so
    if (fds[0].revents != 0) return fds[0].revents;
  }
}

Conn::~Conn() {
  // SSL_free also frees the BIO attached by SSL_set_bio; that BIO does not close the socket, so
  // the descriptor is closed separately.
  if (ssl_) SSL_free(ssl_);
  ::close(fd_);
}

void Conn::Shutdown() {
  ::shutdown(fd_, SHUT_RDWR);
}

namespace {

// What a TLS read or write that returned `r` did; `op` names it in errors.
IOResult TLSResult(SSL* ssl, int r, std::size_t n, const char* op) {
  if (r == 1) return {IOResult::kDone, n};
  switch (SSL_get_error(ssl, r)) {
    case SSL_ERROR_WANT_READ:
      return {IOResult::kWantRead};
    case SSL_ERROR_WANT_WRITE:
      return {IOResult::kWantWrite};
    case SSL_ERROR_ZERO_RETURN:
      return {IOResult::kClosed};
    case SSL_ERROR_SYSCALL:
      // errno was zeroed before the call, so a nonzero value here is the socket's own failure.
      if (errno != 0) return {IOResult::kFailed, 0, ErrnoText(op, errno), errno};
      ERR_clear_error();
      // SYSCALL with errno 0 means the socket ended without the TLS closing alert: kClosed with
      // the truncated flag set.
      return {IOResult::kClosed, 0, {}, 0, 0, true};
    default: {
      const unsigned long code = TakeTLSError();
      return {IOResult::kFailed, 0, "tls: " + TLSCodeText(code), 0, code};
    }
  }
}

}  // namespace

// With TLS, a read may need the socket writable first (kWantWrite), so callers wait for the state
// returned, not the operation tried.
IOResult Conn::Read(char* buf, std::size_t size) {
  if (!ssl_) {
    for (;;) {
      const ssize_t n = ::read(fd_, buf, size);
      if (n > 0) return {IOResult::kDone, static_cast<std::size_t>(n)};
      if (n == 0) return {IOResult::kClosed};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {IOResult::kWantRead};
      return {IOResult::kFailed, 0, ErrnoText("read", errno), errno};
    }
  }
  std::size_t n = 0;
  errno = 0;
  const int r = SSL_read_ex(ssl_, buf, size, &n);
  return TLSResult(ssl_, r, n, "read");
}

IOResult Conn::Write(const char* buf, std::size_t size) {
  if (!ssl_) {
    for (;;) {
      // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE; the count may
      // fall short of size.
      const ssize_t n = ::send(fd_, buf, size, MSG_NOSIGNAL);
      if (n >= 0) return {IOResult::kDone, static_cast<std::size_t>(n)};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {IOResult::kWantWrite};
      return {IOResult::kFailed, 0, ErrnoText("write", errno), errno};
    }
  }
  std::size_t n = 0;
  errno = 0;
  const int r = SSL_write_ex(ssl_, buf, size, &n);
  return TLSResult(ssl_, r, n, "write");
}

base::Context DialContext(const base::Context& ctx, std::size_t left) {
  if (left <= 1) return ctx;
  base::Context::Clock::duration share = kDialTimeout;
  if (auto deadline = ctx.Deadline()) {
    const auto remaining = *deadline - base::Context::Clock::now();
    // For example, 30 s left over 4 addresses gives 7.5 s each, 60 s over 3 is capped to 10 s, and
    // a passed deadline gives zero.
    share = std::clamp<base::Context::Clock::duration>(
        remaining / static_cast<std::int64_t>(left), base::Context::Clock::duration::zero(), share);
  }
  return ctx.WithTimeout(share);
}

std::string UnixPath(std::string_view target) {
  if (target.starts_with("unix://")) return std::string(target.substr(7));
  if (target.starts_with("unix:")) return std::string(target.substr(5));
  return {};
}

bool IsAddress(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

namespace {

using Failure = std::unexpected<DialFailure>;

Failure Ended(base::Error err) {
  DialFailure f;
  f.step = DialFailure::kEnded;
  f.text = err.message();
  f.ended = std::move(err);
  return Failure(std::move(f));
}

// Connects the non-blocking socket `fd` to `addr`: 0 when connected, else
// the errno of the failure; the ended context's error when it ended first.
base::Result<int> ConnectSocket(Waiter& waiter, int fd, const sockaddr* addr, socklen_t len) {
  if (::connect(fd, addr, len) == 0) return 0;
  // An interrupted non-blocking connect carries on in the background, so EINTR is waited on like
  // EINPROGRESS; any other errno is the result.
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  // Writability marks the end of the attempt, success or not; a failed wait passes the context's
  // error up unchanged.
  CVX_TRY(waiter.Wait(fd, POLLOUT));
  int err = 0;
  socklen_t err_len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) err = errno;
  return err;
}

int NewSocket(int family) {
  return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

std::expected<int, DialFailure> DialUnix(Waiter& waiter, const std::string& path) {
  DialFailure f;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for the terminating NUL; addr is zeroed, so copying at most size-1
  // bytes keeps it terminated.
  if (path.size() >= sizeof addr.sun_path) {
    f.step = DialFailure::kAddress;
    f.text = "dial unix " + path + ": path too long";
    return Failure(std::move(f));
  }
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  const int fd = NewSocket(AF_UNIX);
  if (fd < 0) {
    f.step = DialFailure::kSocket;
    f.sys_errno = errno;
    f.text = ErrnoText("socket", errno);
    return Failure(std::move(f));
  }
  auto err = ConnectSocket(waiter, fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (err && *err == 0) return fd;
  ::close(fd);
  if (!err) return Ended(err.error());
  f.step = DialFailure::kConnect;
  f.sys_errno = *err;
  f.text = "dial unix " + path + ": connect: " + ErrnoDesc(*err);
  return Failure(std::move(f));
}

std::expected<int, DialFailure> DialTCP(Waiter& waiter, std::string_view target) {
  DialFailure f;
  auto split = base::SplitHostPort(target);
  if (!split) {
    f.step = DialFailure::kAddress;
    f.text = "dial tcp: " + split.error().message();
    return Failure(std::move(f));
  }
  const std::string& host = split->host;
  const std::string& port = split->port;
  const std::string where = "dial tcp " + std::string(target) + ": ";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    f.step = DialFailure::kResolve;
    f.gai = rc;
    f.sys_errno = rc == EAI_SYSTEM ? errno : 0;
    f.text = where + "lookup " + host + ": " + ::gai_strerror(rc);
    return Failure(std::move(f));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addrs(found, &::freeaddrinfo);
  std::size_t left = 0;
  // left counts this address and those after it; with 3 addresses, the first gets a third of the
  // time, and the last gets all that remains.
  for (const addrinfo* a = found; a; a = a->ai_next) ++left;
  f.step = DialFailure::kConnect;
  // Kept only if nothing is tried; each failed address overwrites f, so the last failure is the
  // one reported.
  f.text = where + "no address";
  for (const addrinfo* a = found; a; a = a->ai_next, --left) {
    const int fd = NewSocket(a->ai_family);
    if (fd < 0) {
      f.step = DialFailure::kSocket;
      f.sys_errno = errno;
      f.text = where + ErrnoText("socket", errno);
      continue;
    }
    base::Result<int> err = 0;
    if (left == 1) {
      err = ConnectSocket(waiter, fd, a->ai_addr, a->ai_addrlen);
    } else if (auto share = Waiter::New(DialContext(waiter.context(), left)); !share) {
      err = share.error();
    } else {
      err = ConnectSocket(**share, fd, a->ai_addr, a->ai_addrlen);
      // The share ran out, not the call: the next address is tried.
      if (!err && !waiter.Ended()) err = -1;
    }
    // An error here means the caller's own context ended, so no further address is tried.
    if (!err) {
      ::close(fd);
      return Ended(err.error());
    }
    if (*err == 0) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    ::close(fd);
    f.step = DialFailure::kConnect;
    // -1 marks a share that ran out; it is reported as an i/o timeout with no errno.
    f.sys_errno = *err < 0 ? 0 : *err;
    f.text = where + "connect: " + (*err < 0 ? "i/o timeout" : ErrnoDesc(*err));
  }
  return Failure(std::move(f));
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
  // -1 with the retry flag makes SSL_get_error report WANT_WRITE, which Handshake and TLSResult
  // turn into a wait for writability.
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
  // The method table is built once, on first use, and shared by every connection; static
  // initialisation makes that build thread-safe.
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

Failure TLSSetupFailure() {
  DialFailure f;
  f.step = DialFailure::kTlsSetup;
  f.tls_code = TakeTLSError();
  f.text = "tls: " + TLSCodeText(f.tls_code);
  return Failure(std::move(f));
}

// Runs the TLS handshake on `ssl` to its end.
std::expected<void, DialFailure> Handshake(Waiter& waiter, SSL* ssl, int fd) {
  for (;;) {
    // Cleared before each attempt so the classification below sees only this call's errno and
    // queued errors.
    ERR_clear_error();
    errno = 0;
    const int r = SSL_connect(ssl);
    if (r == 1) return {};
    short events = 0;
    const int ssl_error = SSL_get_error(ssl, r);
    switch (ssl_error) {
      case SSL_ERROR_WANT_READ:
        events = POLLIN;
        break;
      case SSL_ERROR_WANT_WRITE:
        events = POLLOUT;
        break;
      default: {
        DialFailure f;
        f.step = DialFailure::kHandshake;
        f.verify = SSL_get_verify_result(ssl);
        const int sys = errno;
        if (f.verify != X509_V_OK) {
          f.tls_code = TakeTLSError();
          f.text = std::string("tls: failed to verify certificate: ") +
                   X509_verify_cert_error_string(f.verify);
        } else if (sys != 0 && ERR_peek_error() == 0) {
          f.sys_errno = sys;
          f.text = "tls: handshake: " + ErrnoDesc(sys);
        } else {
          f.tls_code = TakeTLSError();
          // SYSCALL with no queued code and errno 0 means the peer closed mid-handshake.
          f.eof = f.tls_code == 0 && ssl_error == SSL_ERROR_SYSCALL;
          f.text = "tls: handshake: " + TLSCodeText(f.tls_code);
        }
        return Failure(std::move(f));
      }
    }
    // Waits for the direction the library asked for, then retries SSL_connect; an ended context
    // ends the handshake as kEnded.
    if (auto ready = waiter.Wait(fd, events); !ready) return Ended(ready.error());
  }
}

}  // namespace

std::expected<std::unique_ptr<Conn>, DialFailure> Dial(Waiter& waiter, std::string_view target,
                                                       const TlsOptions* tls) {
  if (auto ended = waiter.Ended()) return Ended(*ended);
  const std::string path = UnixPath(target);
  auto fd = path.empty() ? DialTCP(waiter, target) : DialUnix(waiter, path);
  if (!fd) return Failure(std::move(fd.error()));
  // Owned from here: returning a failure below destroys conn, which closes the socket and frees
  // any SSL session.
  std::unique_ptr<Conn> conn(new Conn(*fd));
  if (!tls || !tls->ctx) return conn;

  conn->ssl_ = SSL_new(tls->ctx);
  if (!conn->ssl_) return TLSSetupFailure();
  SSL* ssl = conn->ssl_;
  BIO* bio = NewSocketBio(conn->fd_);
  if (!bio) return TLSSetupFailure();
  SSL_set_bio(ssl, bio, bio);
  if (!tls->alpn.empty()) {
    // ALPN's wire form is a length byte and then the name: "h2" becomes the bytes 2, 'h', '2'.
    std::string protos(1, static_cast<char>(tls->alpn.size()));
    protos += tls->alpn;
    if (SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(protos.data()),
                            static_cast<unsigned>(protos.size())) != 0) {
      return TLSSetupFailure();
    }
  }
  const std::string& name = tls->server_name;
  if (!name.empty()) {
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is checked against the certificate's IP entries and is not sent for SNI; a name
    // is sent for SNI and checked as a host name.
    const bool ok = IsAddress(name)
                        ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) == 1
                        : SSL_set_tlsext_host_name(ssl, name.c_str()) == 1 &&
                              SSL_set1_host(ssl, name.c_str()) == 1;
    if (!ok) return TLSSetupFailure();
  }
  if (auto done = Handshake(waiter, ssl, conn->fd_); !done) return Failure(std::move(done.error()));
  if (!tls->alpn.empty()) {
    const unsigned char* proto = nullptr;
    unsigned int proto_len = 0;
    SSL_get0_alpn_selected(ssl, &proto, &proto_len);
    // When the server chose nothing, proto stays null with length 0, which compares as empty and
    // fails the check.
    if (std::string_view(reinterpret_cast<const char*>(proto), proto_len) != tls->alpn) {
      DialFailure f;
      f.step = DialFailure::kAlpn;
      f.text = "tls: the server did not agree on ALPN \"" + tls->alpn + "\"";
      return Failure(std::move(f));
    }
  }
  return conn;
}

}  // namespace net
