// The one way the tool connects to a peer: the control API, the Kubernetes
// API server and the Docker Engine are all reached through Dial.
//
// A target is "HOST:PORT" (an IPv4 literal, a bracketed IPv6 literal or a
// name, split by base::SplitHostPort) or "unix:PATH" / "unix://PATH" for a
// Unix socket. Each address a name resolves to is tried in turn; each but
// the last within its DialContext share, so that one that never answers
// leaves time for the others. With TLS options the handshake follows on the
// same connection: the server name is sent for SNI when it is a name (never
// for an address) and the server's certificate must carry it (a name, or
// the address itself); the trust and the verification mode are those of the
// given SSL_CTX; when an ALPN protocol is given the server must agree on it.
//
// One cancellation rule for every connection of the tool: a Waiter waits
// under a call context, so that cancelling the context wakes its wait at
// once and the context's deadline ends it; the dial and every exchange on
// the connection wait through the same Waiter and end the same way, with
// the context's own error ("context canceled", "context deadline
// exceeded").
//
// A Conn is non-blocking and owns its socket (and TLS session). A Conn and
// a Waiter belong to one thread at a time; only the context's cancellation
// reaches a Waiter from another thread.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace net {

// Waits on one socket until it is ready, the context ends, or the idle
// bound passes.
class Waiter {
 public:
  // Fails only when the wake-up descriptor cannot be made.
  [[nodiscard]] static base::Result<std::unique_ptr<Waiter>> New(const base::Context& ctx);
  ~Waiter();
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // Waits for `events` (poll's POLLIN, POLLOUT) on `fd`; the events that
  // came. Fails with the ended context's error (kCanceled, kDeadline), the
  // deadline's error when the idle bound passed, or poll's errno error.
  [[nodiscard]] base::Result<short> Wait(int fd, short events);

  // The error of the ended context (or of the idle bound), nullopt while
  // it runs.
  std::optional<base::Error> Ended() const;

  // Also ends every wait `idle` after the last Progress (or after this
  // call), as a deadline does: for a transfer, whose length is not bounded
  // but whose pauses are.
  void SetIdleTimeout(base::Context::Clock::duration idle);
  // Some bytes moved: the idle bound starts again.
  void Progress();

  const base::Context& context() const { return ctx_; }

 private:
  Waiter(const base::Context& ctx, int wake_fd) : ctx_(ctx), wake_fd_(wake_fd) {}

  base::Context ctx_;
  int wake_fd_;
  std::optional<base::Context::Clock::duration> idle_;
  base::Context::Clock::time_point idle_end_{};
  // Declared last: unregistered before the descriptor it writes to closes.
  base::Context::Registration on_cancel_;
};

// What a read or write on a Conn did.
struct IOResult {
  enum State { kDone, kWantRead, kWantWrite, kClosed, kFailed };
  State state = kDone;
  std::size_t n = 0;           // bytes moved, with kDone
  std::string error;           // with kFailed
  int sys_errno = 0;           // with kFailed, when the system refused
  unsigned long tls_code = 0;  // with kFailed, when the TLS library did
  bool truncated = false;      // with kClosed: TLS ended without its closing alert
};

struct TlsOptions;
struct DialFailure;

class Conn {
 public:
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  IOResult Read(char* buf, std::size_t size);
  IOResult Write(const char* buf, std::size_t size);
  // Ends both directions at once; reads and writes then fail or see the
  // end. The socket stays open until the Conn goes.
  void Shutdown();
  int fd() const { return fd_; }

 private:
  friend std::expected<std::unique_ptr<Conn>, DialFailure> Dial(Waiter&, std::string_view,
                                                                const TlsOptions*);
  explicit Conn(int fd) : fd_(fd) {}

  int fd_;
  SSL* ssl_ = nullptr;
};

struct TlsOptions {
  SSL_CTX* ctx = nullptr;   // trust, client certificate, verification mode
  std::string server_name;  // SNI (a name) and the identity checked; "" checks none
  std::string alpn;         // the one protocol the server must agree on; "" asks none
};

// Why a dial failed: the step, the detail each client words its own message
// from, and `text`, the failure in the words of the control API's
// transport.
struct DialFailure {
  enum Step {
    kEnded,      // the context ended: `ended`
    kAddress,    // the target does not split, or its socket path is too long
    kResolve,    // name resolution: `gai` (getaddrinfo's code)
    kSocket,     // a socket could not be made: `sys_errno`
    kConnect,    // no address connected: `sys_errno` of the last (0: its share ran out)
    kTlsSetup,   // the TLS session could not be set up: `tls_code`
    kHandshake,  // the handshake failed: `verify`, `tls_code`, `sys_errno` or `eof`
    kAlpn,       // the server did not agree on the ALPN protocol
  };
  Step step = kEnded;
  std::optional<base::Error> ended;
  int gai = 0;
  int sys_errno = 0;
  long verify = 0;             // X509_V_OK, or why the certificate was refused
  unsigned long tls_code = 0;  // the TLS library's first queued error, or 0
  bool eof = false;            // the peer closed during the handshake
  std::string text;            // "dial tcp T: connect: connection refused", "tls: ..."
};

// Connects to `target` and, with `tls`, completes the handshake, waiting
// through `waiter`. The connection, or why there is none.
[[nodiscard]] std::expected<std::unique_ptr<Conn>, DialFailure> Dial(Waiter& waiter,
                                                                     std::string_view target,
                                                                     const TlsOptions* tls);

// The longest that connecting to one address of several (TCP and the TLS
// handshake) may take before the next address is tried.
inline constexpr std::chrono::seconds kDialTimeout{10};

// The context in which to connect to one of `left` addresses still to be
// tried, this one included: the last (`left` 1) gets all that remains of
// `ctx`; each other an equal share of the time left before the deadline, at
// most kDialTimeout.
base::Context DialContext(const base::Context& ctx, std::size_t left);

// The path of a "unix:PATH" or "unix://PATH" target; empty for any other.
std::string UnixPath(std::string_view target);

// Whether `host` is an IPv4 or IPv6 address literal (without brackets).
bool IsAddress(const std::string& host);

}  // namespace net
