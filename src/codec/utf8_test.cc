/*
 * Checks that DecodeUTF8, RuneCount and stepwise DecodeRune agree on valid sequences at the edges
 * of each length and on each kind of invalid input. It then checks that encoding writes scalar
 * values and replaces surrogates and values past U+10FFFF with U+FFFD.
 */
#include "codec/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace codec {
namespace {

TEST(UTF8Test, DecodesValidSequencesAndRefusesTheRestByteByByte) {
  struct Case {
    const char* label;
    std::string text;
    std::u32string runes;
  };
  // In "bad third byte", E6 and 97 pass the lead and second-byte checks and 'x' fails the third,
  // so only E6 is consumed; 97 then reads as a stray continuation.
  const Case cases[] = {
      {"ascii", "a\x7f", U"a\x7f"},
      {"two to four bytes", "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", U"\u00e9\u65e5\U0001F600"},
      {"edges", "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
       U"\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF"},
      {"stray continuation", "\x80x", U"\ufffdx"},
      {"overlong two bytes", "\xc0\xaf", U"\ufffd\ufffd"},
      {"overlong three bytes", "\xe0\x9f\xbf", U"\ufffd\ufffd\ufffd"},
      {"surrogate", "\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},
      {"cut short", "\xe6\x97", U"\ufffd\ufffd"},
      {"bad third byte", "\xe6\x97x", U"\ufffd\ufffdx"},
      {"lead byte never valid", "\xf8\xff", U"\ufffd\ufffd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUTF8(c.text), c.runes) << c.label;
    EXPECT_EQ(RuneCount(c.text), c.runes.size()) << c.label;
    // Decoding one rune moves on by the bytes that rune took.
    std::size_t at = 0;
    for (const char32_t want : c.runes) {
      const auto [rune, width] = DecodeRune(std::string_view(c.text).substr(at));
      EXPECT_EQ(rune, want) << c.label;
      at += static_cast<std::size_t>(width);
    }
    // The widths must add up to the text's length, so no byte is skipped or read twice.
    EXPECT_EQ(at, c.text.size()) << c.label;
  }
  EXPECT_EQ(DecodeRune("").width, 0);
  EXPECT_EQ(DecodeRune("").rune, kRuneError);
}

TEST(UTF8Test, EncodesScalarValuesAndReplacesTheRest) {
  EXPECT_EQ(EncodeUTF8(U"a\u00e9\u65e5\U0001F600\U0010FFFF"),
            "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf");
  // Both ends of the surrogate range and the first value past kMaxRune.
  for (const char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    EXPECT_FALSE(ValidRune(bad)) << static_cast<std::uint32_t>(bad);
    std::string out;
    AppendRune(out, bad);
    EXPECT_EQ(out, "\xef\xbf\xbd") << static_cast<std::uint32_t>(bad);
  }
  // The values just below and just above the surrogate range stay valid.
  EXPECT_TRUE(ValidRune(0xD7FF));
  EXPECT_TRUE(ValidRune(0xE000));
}

}  // namespace
}  // namespace codec
