// gRPC message framing: every message travels as a 5-byte prefix (a
// compression flag, then its length as 4 bytes, big-endian) followed by its
// bytes, cut into HTTP/2 DATA frames anywhere.
//
// A received message is kept as the chunks it was assembled in, each
// allocated once at its final size, so that a message of hundreds of
// megabytes is held once and never copied to grow; or it is handed to a
// MessageSink as it arrives and never held at all. A request body is either
// held whole or read from a BodySource as it is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rpc/status.h"

namespace rpc {

inline constexpr std::size_t kPrefixSize = 5;

// A request body for a message of `size` bytes: the prefix, then `size`
// bytes for the caller to fill in at data() + kPrefixSize.
std::string NewRequestBody(std::size_t size);
// The prefix alone, for a message of `size` bytes sent from elsewhere.
std::string MessagePrefix(std::size_t size);

// A received message: its bytes are the chunks in order.
struct Message {
  std::vector<std::string> chunks;

  std::size_t size() const;
  // The bytes in one string (a copy, or the only chunk moved out).
  std::string Flatten() &&;
};

// Takes a response message's bytes as they arrive, in place of their being
// assembled in memory. A failed status from either call stops the call (its
// stream is reset) and is the call's outcome.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // The message's length, known once its prefix is whole; called once.
  virtual Status Begin(std::size_t length) = 0;
  // The message's next bytes, in order.
  virtual Status Write(std::string_view bytes) = 0;
};

// A request body read as it is sent: the framing prefix, then the message.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The whole body's size in bytes, prefix included; fixed before sending.
  virtual std::size_t size() const = 0;
  // Copies the next bytes, at most `n`, to `buf`: how many were copied (0
  // only once all size() bytes were read), or a failed status that fails the
  // call.
  virtual StatusOr<std::size_t> Read(char* buf, std::size_t n) = 0;
};

// A BodySource over a body held whole.
class StringBody final : public BodySource {
 public:
  explicit StringBody(std::string body) : body_(std::move(body)) {}
  std::size_t size() const override { return size_; }
  StatusOr<std::size_t> Read(char* buf, std::size_t n) override;

 private:
  std::string body_;
  std::size_t size_ = body_.size();
  std::size_t at_ = 0;
};

// Reassembles the one message of a unary response from the body's bytes.
class MessageReader {
 public:
  // Accepts a message of at most `max_size` bytes. With a `sink`, the
  // message's bytes go there as they arrive and Finish returns an empty
  // Message.
  explicit MessageReader(std::size_t max_size, MessageSink* sink = nullptr)
      : max_size_(max_size), sink_(sink) {}

  // Takes the next bytes of the body. A failed status (and then nothing
  // more should be fed) for a message over the limit (kResourceExhausted),
  // a compressed message, or a second message (kInternal).
  Status Feed(std::string_view data);

  // The message once it is whole and nothing follows it; the status of a
  // missing or cut message otherwise (kInternal).
  StatusOr<Message> Finish() &&;

 private:
  std::size_t max_size_;
  MessageSink* sink_;
  unsigned char prefix_[kPrefixSize] = {};
  std::size_t prefix_have_ = 0;
  std::optional<std::size_t> length_;  // known once the prefix is whole
  std::size_t have_ = 0;               // bytes of the message received
  Message message_;
};

}  // namespace rpc
