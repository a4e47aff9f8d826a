// The control API's connections, made by the tool's one dial (net/dial.h),
// with its outcomes as call statuses.
//
// Dial connects to a target ("HOST:PORT", or "unix:PATH" for a Unix
// socket), with TLS when a client context is given: the server name of the
// settings is sent for SNI and checked against the server's certificate, and
// the server must agree on ALPN "h2". The waits of a call go through a
// net::Waiter, so that cancelling the call's context wakes them at once and
// its deadline ends them.
//
// Conn and Waiter belong to one thread; only the context's cancellation
// reaches a Waiter from another thread.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "base/context.h"
#include "net/dial.h"
#include "rpc/status.h"

namespace rpc {

using net::Conn;
using net::DialContext;
using net::IOResult;
using net::kDialTimeout;
using net::UnixPath;
using net::Waiter;

// The status of an error of a wait: kCanceled or kDeadlineExceeded ("context
// canceled", "context deadline exceeded") when the context ended, kInternal
// otherwise.
Status StatusOf(const base::Error& err);

// A waiter for a call under `ctx`; fails only when its wake-up descriptor
// cannot be made.
StatusOr<std::unique_ptr<Waiter>> NewWaiter(const base::Context& ctx);

// Waiter::Wait and Waiter::Ended as statuses: kOk with the events that came
// in `*revents`, or the status of the ended context.
Status Wait(Waiter& waiter, int fd, short events, short* revents);
Status Ended(const Waiter& waiter);

// Connects to `target` and, with `tls`, completes the TLS handshake for
// `server_name` with ALPN "h2". Each address of the host is tried in turn,
// each but the last in its DialContext. Failures are kUnavailable statuses
// saying why ("connection error: dial tcp ...: connection refused",
// "connection error: tls: ..."), or the ended context's status.
StatusOr<std::unique_ptr<Conn>> Dial(Waiter& waiter, const std::string& target, SSL_CTX* tls,
                                     const std::string& server_name);

}  // namespace rpc
