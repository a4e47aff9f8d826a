/*
 * Checks the codec against known texts. Each case is encoded and then decoded back; strict
 * decoding is checked together with the exact offset each error names; and the value of every byte
 * is checked.
 */
#include "codec/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace codec {
namespace {

// Expected texts are those of Go's encoding/base64 StdEncoding.
TEST(Base64Test, EncodesPaddedStandardAlphabet) {
  struct Case {
    std::string bytes, want;
  };
  // Lengths 0 to 6 cover each remainder mod 3 twice; the last two cases reach high bytes and the
  // last digits of the alphabet.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\x10", 3), "AP8Q"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.want) << c.bytes;
    auto back = Base64Decode(c.want);
    ASSERT_TRUE(back) << c.want;
    EXPECT_EQ(*back, c.bytes);
  }
}

TEST(Base64Test, DecodesStrictlyAndNamesTheFirstBadByte) {
  struct Case {
    const char* label;
    std::string text;
    std::string want;  // the bytes, or the error text when `fails`
    bool fails = false;
  };
  // In the failing cases the offset is where the form breaks. "Zm9" names 0, the start of the
  // short quantum. "Zm9vYg=" names 7, its length, where the second pad is missing. "Zm9vYg=x"
  // names 6, the lone pad.
  const Case cases[] = {
      {"line breaks skipped", "Zm9v\r\nYmFy", "foobar"},
      {"break between the pads", "Zm9vYg=\n=", "foob"},
      {"break after the padding", "Zm9vYmE=\n", "fooba"},
      {"leftover bits ignored", "Zm9vYh==", "foob"},
      {"short quantum", "Zm9", "illegal base64 data at input byte 0", true},
      {"one digit left", "Zm9vY", "illegal base64 data at input byte 4", true},
      {"padding missing", "Zm9vYg", "illegal base64 data at input byte 4", true},
      {"one pad of two", "Zm9vYg=", "illegal base64 data at input byte 7", true},
      {"digit after a pad", "Zm9vYg=x", "illegal base64 data at input byte 6", true},
      {"text after the padding", "Zm9vYg==x", "illegal base64 data at input byte 8", true},
      {"quantum after the padding", "Zm9vYg==Zm9v", "illegal base64 data at input byte 8", true},
      {"byte outside the alphabet", "Zm9v!mFy", "illegal base64 data at input byte 4", true},
      {"space", "Zm 9v", "illegal base64 data at input byte 2", true},
      {"three pads", "Z===", "illegal base64 data at input byte 1", true},
      {"pad first", "=m9v", "illegal base64 data at input byte 0", true},
  };
  for (const auto& c : cases) {
    auto got = Base64Decode(c.text);
    if (c.fails) {
      ASSERT_FALSE(got) << c.label;
      // The whole error text is compared, so a change to the message wording breaks these cases.
      EXPECT_EQ(got.error().message(), c.want) << c.label;
    } else {
      ASSERT_TRUE(got) << c.label << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.label;
    }
  }
}

TEST(Base64Test, ValueOfEachByte) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int c = 0; c < 256; ++c) {
    const auto at = alphabet.find(static_cast<char>(c));
    // Covers all 256 byte values: the 64 in the alphabet map to their index, and every other byte,
    // "=" included, maps to -1.
    const int want = c != 0 && at != std::string::npos ? static_cast<int>(at) : -1;
    EXPECT_EQ(Base64Value(static_cast<char>(c)), want) << c;
  }
}

}  // namespace
}  // namespace codec
