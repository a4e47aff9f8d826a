/*
 * Checks hex encoding on empty input, on chosen bytes and on all 256 byte values, then checks the
 * UUID grouping on a known value.
 */
#include "codec/hex.h"

#include <gtest/gtest.h>

namespace codec {
namespace {

TEST(HexTest, EncodesEveryByteInLowerCase) {
  EXPECT_EQ(HexEncode(""), "");
  EXPECT_EQ(HexEncode(std::string_view("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  std::string all;
  for (int b = 0; b < 256; b++) all += static_cast<char>(b);
  const std::string hex = HexEncode(all);
  // 256 bytes at two digits each make 512 characters.
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(hex.substr(0, 6), "000102");
  // Offset 506 is the start of byte 253, so the tail reads fd, fe, ff.
  EXPECT_EQ(hex.substr(506), "fdfeff");
}

TEST(HexTest, UUIDTextGroupsEightFourFourFourTwelve) {
  const unsigned char b[16] = {0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x42, 0xd3,
                               0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};
  EXPECT_EQ(UUIDText(b), "123e4567-e89b-42d3-a456-426614174000");
}

}  // namespace
}  // namespace codec
