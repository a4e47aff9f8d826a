/*
 * Checks that BackupArchiveStream returns the archive for messages cut into chunks of various
 * sizes, whether the in-place path or the ordinary parse handles them, and that bytes that are not
 * a BackupResponse fail.
 */
#include "cvxctl/api/archive_stream.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "cvxctl/api/api.pb.h"

namespace cvxctl {
namespace {

// `bytes` as the transport might hand them over: cut into chunks of `piece`
// bytes.
rpc::Message Received(const std::string& bytes, std::size_t piece) {
  rpc::Message m;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    m.chunks.push_back(bytes.substr(at, piece));
  }
  return m;
}

std::string Archive(const std::string& content) {
  BackupResponse response;
  response.set_archive(content);
  return response.SerializeAsString();
}

TEST(BackupArchiveStreamTest, ReadsTheArchiveOfAnyLayout) {
  // 300 needs a two-byte length varint, so one-byte chunks split the header across chunks.
  const std::string big(300, 'a');  // a two-byte length
  std::string mixed = big;
  // Varied byte values, so a misplaced offset shows up as different content.
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<char>(i * 7);
  struct Case {
    const char* label;
    std::string message;
    std::size_t piece;
    std::string want;
  };
  // In the last two cases the length differs from the message size, so they take the ordinary
  // parse, where the last copy of a repeated field wins.
  const Case cases[] = {
      {"one chunk", Archive("abc"), 64, "abc"},
      {"a byte per chunk, the length split", Archive(big), 1, big},
      {"uneven chunks", Archive(mixed), 7, mixed},
      {"empty archive", Archive(""), 4, ""},
      {"an unknown field after it", Archive("abc") + "\x10\x01", 3, "abc"},
      {"the field twice: the last one counts", Archive("old") + Archive("new"), 2, "new"},
  };
  for (const Case& c : cases) {
    auto stream = BackupArchiveStream(Received(c.message, c.piece));
    ASSERT_TRUE(stream) << c.label << ": " << stream.error().message();
    std::string got(std::istreambuf_iterator<char>(**stream), {});
    EXPECT_EQ(got, c.want) << c.label;
  }

  // A length byte with its continuation bit set and nothing after it: no field is found and the
  // parse fails.
  EXPECT_EQ(base::ErrorText(BackupArchiveStream(Received("\x0a\xff", 1))),
            "unable to decode the backup response");
}

}  // namespace
}  // namespace cvxctl
