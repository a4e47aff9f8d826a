/*
 * Tests for the SPDY framing and header compression. Fixed wire bytes are taken apart frame by
 * frame with TakeFrame and their header blocks inflated by one HeaderDecoder. The frame builders
 * are checked against fixed byte strings. Blocks from one HeaderEncoder are round-tripped through
 * SynStream, TakeFrame and one HeaderDecoder. Each direction keeps one compression context, so the
 * encoder and decoder are reused across blocks in the order the blocks were made. A last test
 * checks that a block inflating past kMaxHeaderBlock is refused.
 */
#include "kube/spdy.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

namespace kube::spdy {
namespace {

// Lower-case hex of each byte, high nibble first, so wire bytes can be compared as readable text;
// for example the byte 0x80 becomes "80".
std::string Hex(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

// Reverse of Hex: reads two characters at a time as one base-16 byte. Because the loop needs i + 1
// < size, a trailing odd character is dropped, and std::stoi throws on text that is not hex.
std::string Unhex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

// Pins the dictionary by its length, its zlib Adler-32 checksum (the value zlib uses to identify a
// preset dictionary) and its SHA-256 digest, so a change to any byte fails.
TEST(Spdy, Dictionary) {
  const std::string& d = Dictionary();
  EXPECT_EQ(d.size(), 1423u);
  EXPECT_EQ(adler32(1, reinterpret_cast<const Bytef*>(d.data()), static_cast<uInt>(d.size())),
            0xE3C6A7C2u);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(d.data()), d.size(), digest);
  EXPECT_EQ(Hex({reinterpret_cast<char*>(digest), sizeof digest}),
            "51d27341373f923f3cd88e1eb7162aeaa3723d7585ff2399201dc06498407f02");
}

// Frames written by the reference framer, sharing one compression context.
TEST(Spdy, DecodesReferenceFrames) {
  // All the frames sit back to back in one buffer, so each TakeFrame call must remove exactly one
  // frame and leave the rest for the next call.
  std::string wire = Unhex(
      "800300010000003e0000000100000000000078f9e3c6a7c202253a48f95b044eea160616060c0c0c9c"
      "4590f8ca04a5634603704a2c294a4dcc851636aca9a0a800000000ffff"
      "800300010000001a00000003000000000000826a469502954389848d04000000ffff"
      "0000000300000012474554202f20485454502f312e300d0a0d0a"
      "0000000301000000"
      "80030003000000080000000300000005");
  // One decoder serves both SYN_STREAMs: the second block was compressed with the context the
  // first left behind, so it has to be inflated by the same decoder, after the first.
  HeaderDecoder decoder;
  auto syn1 = TakeFrame(wire);
  ASSERT_TRUE(syn1);
  EXPECT_TRUE(syn1->control);
  EXPECT_EQ(syn1->type, kSynStream);
  EXPECT_EQ(syn1->stream_id, 1u);
  // HeaderBlock skips the SYN_STREAM fields that come before the compressed block in the payload.
  auto h1 = decoder.Decode(HeaderBlock(*syn1));
  ASSERT_TRUE(h1) << h1.error().message();
  EXPECT_EQ(*h1, (Headers{{"port", "8080"}, {"requestid", "0"}, {"streamtype", "error"}}));
  auto syn3 = TakeFrame(wire);
  ASSERT_TRUE(syn3);
  EXPECT_EQ(syn3->stream_id, 3u);
  auto h3 = decoder.Decode(HeaderBlock(*syn3));
  ASSERT_TRUE(h3) << h3.error().message();
  EXPECT_EQ(*h3, (Headers{{"port", "8080"}, {"requestid", "0"}, {"streamtype", "data"}}));
  auto data = TakeFrame(wire);
  ASSERT_TRUE(data);
  EXPECT_FALSE(data->control);
  EXPECT_EQ(data->stream_id, 3u);
  EXPECT_EQ(data->payload, "GET / HTTP/1.0\r\n\r\n");
  // A data frame with FIN set and no payload: the stream is closed by the flags alone.
  auto fin = TakeFrame(wire);
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->flags, kFlagFin);
  EXPECT_TRUE(fin->payload.empty());
  auto rst = TakeFrame(wire);
  ASSERT_TRUE(rst);
  EXPECT_EQ(rst->type, kRstStream);
  EXPECT_EQ(rst->stream_id, 3u);
  // After the five frames the buffer is empty, and TakeFrame on an empty buffer gives nullopt, not
  // a frame.
  EXPECT_TRUE(wire.empty());
  EXPECT_FALSE(TakeFrame(wire));
}

TEST(Spdy, EncodesFramesAndBlocks) {
  // These expected strings match frames in the DecodesReferenceFrames input, so the builders
  // produce what the parser was tested on.
  EXPECT_EQ(Hex(Data(3, 0, "GET / HTTP/1.0\r\n\r\n")),
            "0000000300000012474554202f20485454502f312e300d0a0d0a");
  EXPECT_EQ(Hex(Data(3, kFlagFin, "")), "0000000301000000");
  EXPECT_EQ(Hex(RstStream(3, kCancel)), "80030003000000080000000300000005");
  EXPECT_EQ(Hex(Ping(1)), "800300060000000400000001");
  EXPECT_EQ(Hex(GoAway(0, 0)), "80030007000000080000000000000000");

  // Blocks from one encoder decode in order with one decoder.
  HeaderEncoder encoder;
  HeaderDecoder decoder;
  // The empty set checks that a block with no pairs still round-trips and leaves the shared
  // context usable for later blocks.
  const Headers sets[] = {{{"streamtype", "error"}, {"port", "55055"}, {"requestid", "0"}},
                          {{"streamtype", "data"}, {"port", "55055"}, {"requestid", "0"}},
                          {}};
  for (const Headers& h : sets) {
    auto block = encoder.Encode(h);
    ASSERT_TRUE(block);
    // Wrapping each block in a SYN_STREAM and parsing it back also exercises the offset
    // HeaderBlock applies to the payload.
    std::string frame = SynStream(5, 0, *block);
    auto parsed = TakeFrame(frame);
    ASSERT_TRUE(parsed);
    auto back = decoder.Decode(HeaderBlock(*parsed));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, h);
  }
}

// 2 MiB of zeros must compress to under kMaxHeaderBlock / 64 = 16384 bytes. The block itself is
// small, so a refusal can only come from the inflated size passing the 1 MiB cap.
TEST(SpdyTest, AHeaderBlockThatInflatesPastTheLimitIsRefused) {
  // A header value of zeros compresses about a thousandfold.
  HeaderEncoder encoder;
  auto block = encoder.Encode({{"x", std::string(2 * kMaxHeaderBlock, '\0')}});
  ASSERT_TRUE(block);
  ASSERT_LT(block->size(), kMaxHeaderBlock / 64);
  HeaderDecoder decoder;
  auto headers = decoder.Decode(*block);
  ASSERT_FALSE(headers);
  EXPECT_EQ(headers.error().message(), "spdy: header block too large");
}

}  // namespace
}  // namespace kube::spdy
