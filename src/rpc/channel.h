// A channel to one gRPC server, for unary calls: HTTP/2 (nghttp2) over a
// TCP connection with TLS, or in plain text over a Unix socket.
//
// The connection is made when first needed (or by Connect) and kept for the
// calls that follow; one that failed is made again by the next call. A call
// runs on the caller's thread: it sends the request as one message on a new
// stream, with the context's deadline as "grpc-timeout", and waits for the
// response message and the status in the trailers. The context's deadline
// is also kept here, and cancelling the context wakes the wait at once and
// resets the stream (RST_STREAM CANCEL).
//
// A transfer (a call with an idle timeout) sends no "grpc-timeout": its
// length is not bounded, only its pauses. The client ends it itself once no
// byte of the call has moved for the idle timeout, connecting included, as
// an expired deadline ends a call. Its request may be read from a
// BodySource and its response handed to a MessageSink as they travel, so
// that neither is held in memory.
//
// A Channel is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "rpc/message.h"
#include "rpc/status.h"
#include "tlsutil/configurator.h"

namespace net {
class Waiter;
}  // namespace net

namespace rpc {

using net::Waiter;

// Settings of one call.
struct CallSettings {
  // Lowers the channel's receive limit for this call; 0 keeps it.
  std::size_t max_receive = 0;
  // Takes the response message as it arrives; the call's Message is then
  // empty. Null: the message is assembled in memory.
  MessageSink* sink = nullptr;
  // Makes the call a transfer: zero for an ordinary call.
  std::chrono::nanoseconds idle_timeout{0};
};

struct ChannelOptions {
  // Mutual TLS; none for plain text (meant for Unix sockets).
  std::optional<tlsutil::Settings> tls;
  // The largest request a call sends and the largest response it accepts by
  // default, in bytes.
  std::size_t max_send_message_size = 4 << 20;
  std::size_t max_receive_message_size = 4 << 20;
};

class Channel {
 public:
  // A channel to `target`: "HOST:PORT", or "unix:PATH" ("unix://PATH") for a
  // Unix socket. Nothing is dialled yet. Fails when the target is empty or
  // the TLS settings cannot be loaded.
  [[nodiscard]] static base::Result<std::unique_ptr<Channel>> Open(std::string target,
                                                                   ChannelOptions options);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Dials and completes the TLS handshake now, unless connected already.
  // A failed status says why (kUnavailable), or that the context ended.
  Status Connect(const base::Context& ctx);

  // Calls `method` ("/Service/Method") with `body` (from NewRequestBody,
  // filled in). The response message, or the call's status: the server's,
  // kUnavailable when the server could not be reached or the connection
  // broke, kCanceled or kDeadlineExceeded when the context ended
  // ("context canceled", "context deadline exceeded"). `max_receive` lowers
  // the channel's limit for this call; 0 keeps it.
  StatusOr<Message> Call(const base::Context& ctx, std::string_view method, std::string body,
                         std::size_t max_receive = 0);
  // As above, the request read from `body`, with the call's settings. A
  // transfer that stays idle for its timeout ends with kDeadlineExceeded
  // ("context deadline exceeded"); a failed status of the source or the sink
  // is the call's.
  StatusOr<Message> Call(const base::Context& ctx, std::string_view method, BodySource& body,
                         const CallSettings& settings);

  const std::string& target() const { return target_; }

 private:
  class Session;
  class Tls;
  Channel() = default;

  StatusOr<Session*> Connected(Waiter& waiter);

  std::string target_;
  ChannelOptions options_;
  std::unique_ptr<Tls> tls_;
  std::unique_ptr<Session> session_;
};

}  // namespace rpc
