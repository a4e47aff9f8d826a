// gRPC message framing: every message travels as a 5-byte prefix (a
// compression flag, then its length as 4 bytes, big-endian) followed by its
// bytes, cut into HTTP/2 DATA frames anywhere.
//
// A received message is kept as the chunks it was assembled in, each
// allocated once at its final size, so that a message of hundreds of
// megabytes is held once and never copied to grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/status.h"

namespace rpc {

inline constexpr std::size_t kPrefixSize = 5;

// A request body for a message of `size` bytes: the prefix, then `size`
// bytes for the caller to fill in at data() + kPrefixSize.
std::string NewRequestBody(std::size_t size);

// A received message: its bytes are the chunks in order.
struct Message {
  std::vector<std::string> chunks;

  std::size_t size() const;
  // The bytes in one string (a copy, or the only chunk moved out).
  std::string Flatten() &&;
};

// Reassembles the one message of a unary response from the body's bytes.
class MessageReader {
 public:
  // Accepts a message of at most `max_size` bytes.
  explicit MessageReader(std::size_t max_size) : max_size_(max_size) {}

  // Takes the next bytes of the body. A failed status (and then nothing
  // more should be fed) for a message over the limit (kResourceExhausted),
  // a compressed message, or a second message (kInternal).
  Status Feed(std::string_view data);

  // The message once it is whole and nothing follows it; the status of a
  // missing or cut message otherwise (kInternal).
  StatusOr<Message> Finish() &&;

 private:
  std::size_t max_size_;
  unsigned char prefix_[kPrefixSize] = {};
  std::size_t prefix_have_ = 0;
  std::optional<std::size_t> length_;  // known once the prefix is whole
  std::size_t have_ = 0;               // bytes of the message received
  Message message_;
};

}  // namespace rpc
