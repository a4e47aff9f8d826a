/*
 * Maps the net layer's waits and dials onto call statuses: an error is kCanceled or
 * kDeadlineExceeded when the context ended and kInternal otherwise, while a dial failure not
 * caused by the context becomes kUnavailable.
 */
#include "rpc/conn.h"

namespace rpc {

Status StatusOf(const base::Error& err) {
  if (err.IsCanceled()) return {Code::kCanceled, err.message()};
  // Cancellation is tested first, so an error that is both is kCanceled.
  if (err.HasKind(base::ErrorKind::kDeadline)) return {Code::kDeadlineExceeded, err.message()};
  return {Code::kInternal, err.message()};
}

StatusOr<std::unique_ptr<Waiter>> NewWaiter(const base::Context& ctx) {
  auto waiter = Waiter::New(ctx);
  if (!waiter) return std::unexpected(StatusOf(waiter.error()));
  return std::move(*waiter);
}

Status Wait(Waiter& waiter, int fd, short events, short* revents) {
  auto ready = waiter.Wait(fd, events);
  if (!ready) return StatusOf(ready.error());
  *revents = *ready;
  return {};
}

Status Ended(const Waiter& waiter) {
  if (auto ended = waiter.Ended()) return StatusOf(*ended);
  return {};
}

StatusOr<std::unique_ptr<Conn>> Dial(Waiter& waiter, const std::string& target, SSL_CTX* tls,
                                     const std::string& server_name) {
  net::TlsOptions options{.ctx = tls, .server_name = server_name, .alpn = "h2"};
  // Without a TLS context no options are passed and the connection stays plain text.
  auto conn = net::Dial(waiter, target, tls ? &options : nullptr);
  if (conn) return std::move(*conn);
  const net::DialFailure& f = conn.error();
  if (f.ended) return std::unexpected(StatusOf(*f.ended));
  return std::unexpected(Status{Code::kUnavailable, "connection error: " + f.text});
}

}  // namespace rpc
