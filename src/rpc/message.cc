/*
 * Frames gRPC messages for sending and rebuilds the single message of a unary response from body
 * bytes that arrive in pieces of any size. MessageReader::Feed is a small state machine. It first
 * gathers the 5-byte prefix and checks the flag and the length against max_size_. It then sends
 * payload bytes either to the sink or into bounded chunks of message_. Finish is called once after
 * the last Feed and decides whether exactly one whole message arrived.
 */
#include "rpc/message.h"

#include <algorithm>

namespace rpc {
namespace {

// Received messages are assembled in chunks of at most this many bytes.
constexpr std::size_t kChunkSize = 4 << 20;

}  // namespace

std::string MessagePrefix(std::size_t size) {
  // Byte 0 is the compression flag, always zero here, and bytes 1-4 are the length big-endian, so
  // 0x01020304 gives 00 01 02 03 04.
  const auto n = static_cast<std::uint32_t>(size);
  return {0, static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

std::string NewRequestBody(std::size_t size) {
  std::string body = MessagePrefix(size);
  // resize zero-fills the payload area that follows the prefix.
  body.resize(kPrefixSize + size);
  return body;
}

StatusOr<std::size_t> StringBody::Read(char* buf, std::size_t n) {
  // The read is clamped to what is left, so a read past the end copies nothing and returns 0.
  n = std::min(n, size_ - at_);
  std::copy_n(body_.data() + at_, n, buf);
  at_ += n;
  // Released as soon as it was all read.
  if (at_ == size_) std::string().swap(body_);
  return n;
}

std::size_t Message::size() const {
  std::size_t n = 0;
  for (const std::string& c : chunks) n += c.size();
  return n;
}

std::string Message::Flatten() && {
  if (chunks.size() == 1) return std::move(chunks[0]);
  std::string out;
  out.reserve(size());
  for (std::string& c : chunks) {
    out += c;
    // Each chunk's memory is released right after it is appended.
    std::string().swap(c);
  }
  return out;
}

Status MessageReader::Feed(std::string_view data) {
  while (!data.empty()) {
    if (!length_) {
      const std::size_t take = std::min(kPrefixSize - prefix_have_, data.size());
      std::copy_n(data.data(), take, prefix_ + prefix_have_);
      prefix_have_ += take;
      data.remove_prefix(take);
      // The prefix is still incomplete, so Feed waits for the next call, which resumes at
      // prefix_have_.
      if (prefix_have_ < kPrefixSize) return {};
      if (prefix_[0] != 0) {
        return {Code::kInternal, "grpc: compressed flag set with identity or empty encoding"};
      }
      const std::size_t length = (std::size_t{prefix_[1]} << 24) | (std::size_t{prefix_[2]} << 16) |
                                 (std::size_t{prefix_[3]} << 8) | std::size_t{prefix_[4]};
      if (length > max_size_) {
        return {Code::kResourceExhausted, "grpc: received message larger than max (" +
                                              std::to_string(length) + " vs. " +
                                              std::to_string(max_size_) + ")"};
      }
      length_ = length;
      if (sink_) {
        if (Status s = sink_->Begin(length); !s.ok()) return s;
      } else if (length == 0) {
        // An empty message gets one empty chunk, so Flatten returns it through the single-chunk
        // move.
        message_.chunks.emplace_back();
      }
      continue;
    }
    // The whole message is in and bytes remain, so they can only start another message. For a
    // zero-length message this fires on the first extra byte.
    if (have_ == *length_) {
      return {Code::kInternal, "grpc: received more than one response message"};
    }
    if (sink_) {
      const std::size_t take = std::min(data.size(), *length_ - have_);
      if (Status s = sink_->Write(data.substr(0, take)); !s.ok()) return s;
      have_ += take;
      data.remove_prefix(take);
      continue;
    }
    if (message_.chunks.empty() ||
        message_.chunks.back().size() == message_.chunks.back().capacity()) {
      // Chunks are reserved to at most kChunkSize or the bytes still due, so a 9 MiB message
      // reserves chunks of 4, 4 and 1 MiB and no chunk reallocates while filling.
      message_.chunks.emplace_back().reserve(std::min(kChunkSize, *length_ - have_));
    }
    std::string& chunk = message_.chunks.back();
    const std::size_t take =
        std::min({data.size(), chunk.capacity() - chunk.size(), *length_ - have_});
    chunk.append(data.data(), take);
    have_ += take;
    data.remove_prefix(take);
  }
  return {};
}

StatusOr<Message> MessageReader::Finish() && {
  // Without a whole prefix, a partial one means the body stopped inside it, and none at all means
  // the response carried no message.
  if (!length_) {
    if (prefix_have_ > 0) return std::unexpected(Status{Code::kInternal, "grpc: cut message"});
    return std::unexpected(
        Status{Code::kInternal, "grpc: server returned OK but no response message"});
  }
  if (have_ < *length_) return std::unexpected(Status{Code::kInternal, "grpc: cut message"});
  return std::move(message_);
}

}  // namespace rpc
