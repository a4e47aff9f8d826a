/*
 * Tests MessageReader on well-formed bodies split at every kind of boundary, and on each body a
 * unary response must refuse. Bytes are fed through the Read helper in fixed-size pieces.
 */
#include "rpc/message.h"

#include <gtest/gtest.h>

namespace rpc {
namespace {

// A framed message of `payload`.
std::string Framed(const std::string& payload) {
  std::string body = NewRequestBody(payload.size());
  body.replace(kPrefixSize, payload.size(), payload);
  return body;
}

// Feeds `wire` in pieces of `piece` bytes.
StatusOr<Message> Read(const std::string& wire, std::size_t piece, std::size_t max = 1 << 30) {
  // The default max of 1 << 30 bytes is far above every payload here, so only cases that pass
  // their own max reach the limit.
  MessageReader reader(max);
  // The last piece may be shorter than the others, because substr clamps it to the bytes left.
  for (std::size_t at = 0; at < wire.size(); at += piece) {
    Status s = reader.Feed(std::string_view(wire).substr(at, piece));
    if (!s.ok()) return std::unexpected(s);
  }
  return std::move(reader).Finish();
}

TEST(MessageReaderTest, AssemblesAMessageCutAnywhere) {
  std::string big(9 << 20, '\0');  // over two chunks
  // Bytes are marked at a regular spacing, so chunks joined out of order or misaligned would not
  // compare equal.
  for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i);
  struct Case {
    const char* label;
    std::string payload;
    std::size_t piece;
  };
  const Case cases[] = {
      {"empty message", "", 5},
      {"one piece", "abc", 64},
      {"a byte per frame, the prefix split", "hello", 1},
      {"prefix and payload in uneven frames", std::string(300, 'x'), 3},
      {"larger than a chunk", big, 16384},
  };
  for (const Case& c : cases) {
    auto got = Read(Framed(c.payload), c.piece);
    ASSERT_TRUE(got) << c.label << ": " << got.error().message;
    EXPECT_EQ(got->size(), c.payload.size()) << c.label;
    EXPECT_TRUE(std::move(*got).Flatten() == c.payload) << c.label;
  }
  // The prefix of a 0x01020304-byte body is a zero flag followed by the length in big-endian
  // order.
  EXPECT_EQ(NewRequestBody(0x01020304).substr(0, 5), std::string("\0\1\2\3\4", 5));
}

TEST(MessageReaderTest, RefusesWhatAUnaryResponseCannotBe) {
  struct Case {
    const char* label;
    std::string wire;
    std::size_t max;
    Status want;
  };
  const Case cases[] = {
      {"over the limit",
       Framed(std::string(11, 'x')),
       10,
       {Code::kResourceExhausted, "grpc: received message larger than max (11 vs. 10)"}},
      {"compressed",
       "\1" + Framed("abc").substr(1),
       100,
       {Code::kInternal, "grpc: compressed flag set with identity or empty encoding"}},
      {"two messages",
       Framed("a") + Framed("b"),
       100,
       {Code::kInternal, "grpc: received more than one response message"}},
      {"no message",
       "",
       100,
       {Code::kInternal, "grpc: server returned OK but no response message"}},
      {"cut prefix", Framed("abc").substr(0, 3), 100, {Code::kInternal, "grpc: cut message"}},
      {"cut payload", Framed("abc").substr(0, 7), 100, {Code::kInternal, "grpc: cut message"}},
  };
  for (const Case& c : cases) {
    // Each refusal is checked both one byte at a time and with the body mostly in one piece, so
    // the error cannot depend on where the frames are cut.
    for (std::size_t piece : {1u, 64u}) {
      auto got = Read(c.wire, piece, c.max);
      ASSERT_FALSE(got) << c.label;
      EXPECT_EQ(got.error(), c.want) << c.label << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace rpc
