#include "client/archive_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api.pb.h"

namespace client {
namespace {

using namespace std::string_literals;

// An archive gathered in memory, and how often it was started.
struct StringArchive final : ArchiveWriter {
  std::string bytes;
  int starts = 0;
  base::Result<> Start(std::uint64_t) override {
    bytes.clear();
    ++starts;
    return {};
  }
  base::Result<> Write(std::string_view b) override {
    bytes += b;
    return {};
  }
};

std::string Archive(const std::string& content) {
  BackupResponse response;
  response.set_archive(content);
  return response.SerializeAsString();
}

// Feeds `message` to a decoder in pieces of `piece` bytes, as the transport
// hands them over.
base::Result<> Decode(const std::string& message, std::size_t piece, StringArchive& out) {
  ArchiveDecoder decoder(out, base::Error("unable to decode the backup response"));
  if (!decoder.Begin(message.size()).ok()) return *decoder.failure();
  for (std::size_t at = 0; at < message.size(); at += piece) {
    if (!decoder.Write(std::string_view(message).substr(at, piece)).ok()) {
      return *decoder.failure();
    }
  }
  return decoder.Finish();
}

TEST(ArchiveDecoderTest, PassesOnTheArchiveOfAnyLayout) {
  const std::string big(300, 'a');  // a two-byte length
  std::string mixed = big;
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<char>(i * 7);
  struct Case {
    const char* label;
    std::string message;
    std::size_t piece;
    std::string want;
  };
  const Case cases[] = {
      {"one chunk", Archive("abc"), 64, "abc"},
      {"a byte per chunk, the length split", Archive(big), 1, big},
      {"uneven chunks", Archive(mixed), 7, mixed},
      {"empty archive", Archive(""), 4, ""},
      {"an unknown field after it", Archive("abc") + "\x10\x01", 3, "abc"},
      {"unknown fields of every wire type before it",
       "\x10\x96\x01"                          // varint
       "\x19\x01\x02\x03\x04\x05\x06\x07\x08"  // fixed64
       "\x22\x02xy"                            // length-delimited
       "\x2b\x08\x01\x0a\x01z\x2c"             // a group holding a field 1
       "\x35\x01\x02\x03\x04"s +               // fixed32
           Archive("abc"),
       2, "abc"},
      {"the field twice: the last one counts", Archive("old") + Archive("new"), 2, "new"},
  };
  for (const Case& c : cases) {
    StringArchive out;
    auto decoded = Decode(c.message, c.piece, out);
    ASSERT_TRUE(decoded) << c.label << ": " << decoded.error().message();
    EXPECT_EQ(out.bytes, c.want) << c.label;
  }
}

TEST(ArchiveDecoderTest, RefusesWhatIsNotAMessage) {
  const std::string cases[] = {
      "\x0a\xff"s,  // a length cut short
      "\x0a\x05"
      "ab"s,                // fewer bytes than the length says
      "\x0f"s,              // wire type 7
      "\x00\x01"s,          // field 0
      "\x2b\x08\x01\x34"s,  // a group closed by another field's end
      "\x2b"s,              // a group left open
  };
  for (const std::string& c : cases) {
    StringArchive out;
    EXPECT_EQ(base::ErrorText(Decode(c, 1, out)), "unable to decode the backup response")
        << testing::PrintToString(c);
  }
}

// A writer's failure stops the decoding and is what the decoder reports.
TEST(ArchiveDecoderTest, AWriterFailureStops) {
  struct Full final : ArchiveWriter {
    base::Result<> Start(std::uint64_t) override { return {}; }
    base::Result<> Write(std::string_view) override { return base::Error("disk full"); }
  } full;
  ArchiveDecoder decoder(full, base::Error("malformed"));
  const std::string message = Archive("abc");
  ASSERT_TRUE(decoder.Begin(message.size()).ok());
  EXPECT_FALSE(decoder.Write(message).ok());
  EXPECT_EQ(base::ErrorText(decoder.Finish()), "disk full");
}

}  // namespace
}  // namespace client
