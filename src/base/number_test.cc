/*
 * Table-driven checks of the three text-number parsers: each row gives the text, the form or
 * underscore switch, the bit width, the expected fault and the value the output must hold
 * afterwards, which pins down clamping on kRange and zeroing on kSyntax.
 */
#include "base/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace base {
namespace {

// Short names keep each table row on one line.
constexpr NumberFault kOK = NumberFault::kNone;
constexpr NumberFault kSyntax = NumberFault::kSyntax;
constexpr NumberFault kRange = NumberFault::kRange;

TEST(NumberTest, Integers) {
  // Base 0 with only the x and o prefixes and no leading-zero octal: 017 reads as decimal 17, 0X1f
  // as 31, and 0b1 fails because b is not listed.
  constexpr IntegerForm kProfile{.base = 0, .prefixes = "xo", .zero_octal = false};
  // Fixed base 8 with no prefix: 17 is 1*8+7 = 15, and 8 is not an octal digit.
  constexpr IntegerForm kOctal{.base = 8};
  struct Case {
    const char* text;
    IntegerForm form;
    int bits;
    NumberFault fault;
    std::int64_t want;
  } cases[] = {
      {"42", kDecimal, 64, kOK, 42},
      {"+42", kDecimal, 64, kOK, 42},
      {"-42", kDecimal, 64, kOK, -42},
      {"", kDecimal, 64, kSyntax, 0},
      {"-", kDecimal, 64, kSyntax, 0},
      {"4_2", kDecimal, 64, kSyntax, 0},
      {"0x10", kDecimal, 64, kSyntax, 0},
      {"9223372036854775807", kDecimal, 64, kOK, INT64_MAX},
      {"-9223372036854775808", kDecimal, 64, kOK, INT64_MIN},
      {"9223372036854775808", kDecimal, 64, kRange, INT64_MAX},
      {"-9223372036854775809", kDecimal, 64, kRange, INT64_MIN},
      {"99999999999999999999x", kDecimal, 64, kRange, INT64_MAX},
      {"127", kDecimal, 8, kOK, 127},
      {"128", kDecimal, 8, kRange, 127},
      {"-129", kDecimal, 8, kRange, -128},
      {"200x", kDecimal, 8, kSyntax, 0},  // in the unsigned range when the bad byte comes
      {"0x1F", kAnyBase, 64, kOK, 31},
      {"-0o17", kAnyBase, 64, kOK, -15},
      {"0b101", kAnyBase, 64, kOK, 5},
      {"017", kAnyBase, 64, kOK, 15},
      {"0x", kAnyBase, 64, kSyntax, 0},
      {"08", kAnyBase, 64, kSyntax, 0},
      {"1_000", kAnyBase, 64, kOK, 1000},
      {"0x_ff", kAnyBase, 64, kOK, 255},
      {"1__0", kAnyBase, 64, kSyntax, 0},
      {"_1", kAnyBase, 64, kSyntax, 0},
      {"1_", kAnyBase, 64, kSyntax, 0},
      {"017", kProfile, 64, kOK, 17},
      {"0X1f", kProfile, 64, kOK, 31},
      {"0b1", kProfile, 64, kSyntax, 0},
      {"17", kOctal, 64, kOK, 15},
      {"18", kOctal, 64, kSyntax, 0},
  };
  for (const auto& c : cases) {
    // Seeded with -1 so that a row expecting 0 proves the parser wrote the zero rather than
    // leaving the output alone.
    std::int64_t got = -1;
    EXPECT_EQ(ParseInteger(c.text, c.form, c.bits, &got), c.fault) << c.text;
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(NumberTest, Unsigned) {
  struct Case {
    const char* text;
    IntegerForm form;
    int bits;
    NumberFault fault;
    std::uint64_t want;
  } cases[] = {
      {"18446744073709551615", kDecimal, 64, kOK, UINT64_MAX},
      {"18446744073709551616", kDecimal, 64, kRange, UINT64_MAX},
      {"256", kDecimal, 8, kRange, 255},
      {"+5", kDecimal, 64, kOK, 5},
      {"+5", IntegerForm{.sign = false}, 64, kSyntax, 0},
      {"-0", kDecimal, 64, kSyntax, 0},
  };
  for (const auto& c : cases) {
    // Seeded with 1 for the same reason: the kSyntax rows expect the output set to 0.
    std::uint64_t got = 1;
    EXPECT_EQ(ParseUnsigned(c.text, c.form, c.bits, &got), c.fault) << c.text;
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(NumberTest, Floats) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    bool underscores;
    NumberFault fault;
    double want;
  } cases[] = {
      {"1.5", false, kOK, 1.5},       {"-.5", false, kOK, -0.5},       {"1.", false, kOK, 1},
      {"1e3", false, kOK, 1000},      {"1E+3", false, kOK, 1000},      {"0x1.8p1", false, kOK, 3},
      {"0x1.8", false, kSyntax, 0},   {"-Infinity", false, kOK, -inf}, {"+inf", false, kOK, inf},
      {".", false, kSyntax, 0},       {"1e", false, kSyntax, 0},       {"1.2.3", false, kSyntax, 0},
      {" 1", false, kSyntax, 0},      {"1e400", false, kRange, inf},   {"1e-400", false, kOK, 0},
      {"1_000.5", true, kOK, 1000.5}, {"1_000.5", false, kSyntax, 0},  {"1_.5", true, kSyntax, 0},
  };
  for (const auto& c : cases) {
    double got = -1;
    EXPECT_EQ(ParseDecimalFloat(c.text, c.underscores, 64, &got), c.fault) << c.text;
    // The value is unchecked only on kSyntax; a kRange row still checks the infinity it was set
    // to, and 1e-400 checks the silent underflow to 0.
    if (c.fault != kSyntax) {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }
  double got = 0;
  // NaN never compares equal, even to itself, so it is tested with isnan instead of a table row.
  EXPECT_EQ(ParseDecimalFloat("nan", false, 64, &got), kOK);
  EXPECT_TRUE(std::isnan(got));
  EXPECT_EQ(ParseDecimalFloat("-nan", false, 64, &got), kSyntax);
  // 32 bits selects float, whose largest finite value is about 3.4e38, so 1e39 overflows where it
  // would fit a double.
  EXPECT_EQ(ParseDecimalFloat("1e39", false, 32, &got), kRange);
}

}  // namespace
}  // namespace base
