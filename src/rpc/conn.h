// A byte stream to a server, plain or inside TLS, and the waits on it.
//
// Dial connects to a target ("HOST:PORT", or "unix:PATH" for a Unix
// socket), with TLS when a client context is given: the server name of the
// settings is sent for SNI and checked against the server's certificate, and
// the server must agree on ALPN "h2". A Conn is non-blocking; a Waiter waits
// for it under a call context, so that cancelling the context wakes the wait
// at once and its deadline ends it.
//
// Conn and Waiter belong to one thread; only the context's cancellation
// reaches a Waiter from another thread.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "rpc/status.h"

namespace rpc {

// Waits on one socket until it is ready, the context is cancelled or its
// deadline passes.
class Waiter {
 public:
  // Fails only when the wake-up descriptor cannot be made.
  static StatusOr<std::unique_ptr<Waiter>> New(const base::Context& ctx);
  ~Waiter();
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // Waits for `events` (poll's POLLIN, POLLOUT) on `fd`. Ok with the events
  // that came in `*revents`; kCanceled or kDeadlineExceeded ("context
  // canceled", "context deadline exceeded") when the context ended first.
  Status Wait(int fd, short events, short* revents);

  // The status of the ended context, or kOk while it runs.
  Status Ended() const;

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
  std::size_t n = 0;  // bytes moved, with kDone
  std::string error;  // with kFailed
};

class Conn {
 public:
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  IOResult Read(char* buf, std::size_t size);
  IOResult Write(const char* buf, std::size_t size);
  int fd() const { return fd_; }

 private:
  friend StatusOr<std::unique_ptr<Conn>> Dial(Waiter&, const std::string&, SSL_CTX*,
                                              const std::string&);
  explicit Conn(int fd) : fd_(fd) {}

  int fd_;
  SSL* ssl_ = nullptr;
};

// Connects to `target` and, with `tls`, completes the TLS handshake for
// `server_name`. Each address of the host is tried in turn, each but the
// last in its DialContext. Failures are
// kUnavailable statuses saying why ("dial tcp ...: connection refused",
// "tls: ..."), or the ended context's status.
StatusOr<std::unique_ptr<Conn>> Dial(Waiter& waiter, const std::string& target, SSL_CTX* tls,
                                     const std::string& server_name);

// The longest that connecting to one address of several (TCP and the TLS
// handshake) may take before the next address is tried.
inline constexpr std::chrono::seconds kDialTimeout{10};

// The context in which to connect to one of `left` addresses still to be
// tried, this one included: the last (`left` 1) gets all that remains of
// `ctx`; each other an equal share of the time left before the deadline, at
// most kDialTimeout, so that an address that never answers leaves time for
// those after it.
base::Context DialContext(const base::Context& ctx, std::size_t left);

// The path of a "unix:PATH" or "unix://PATH" target; empty for any other.
std::string UnixPath(const std::string& target);

}  // namespace rpc
