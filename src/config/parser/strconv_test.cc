/*
 * Table-driven checks that the integer parsers accept values exactly at each width's limits and
 * reject one past them with the range message. Malformed text must give the syntax message, and
 * each result is compared as a full string. Booleans and floats get direct checks covering case
 * variants, hexadecimal floats, infinities, NaN, underflow and overflow that depends on the width.
 */
#include "config/parser/strconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace config::parser {
namespace {

TEST(StrconvTest, IntegersAtTheirLimits) {
  struct Case {
    const char* text;
    int bits;
    bool is_unsigned;
    const char* want;  // the value as text, or the error
  };
  // Boundary cases come in pairs one apart: 127 fits 8 bits and 128 does not, while -128 fits
  // because a two's complement range reaches one further below zero than above.
  const Case cases[] = {
      {"127", 8, false, "127"},
      {"128", 8, false, R"(strconv.ParseInt: parsing "128": value out of range)"},
      {"-128", 8, false, "-128"},
      {"-129", 8, false, R"(strconv.ParseInt: parsing "-129": value out of range)"},
      {"+42", 64, false, "42"},
      {"9223372036854775807", 64, false, "9223372036854775807"},
      {"-9223372036854775808", 64, false, "-9223372036854775808"},
      {"99999999999999999999", 64, false,
       R"(strconv.ParseInt: parsing "99999999999999999999": value out of range)"},
      {"", 64, false, R"(strconv.ParseInt: parsing "": invalid syntax)"},
      {"-", 64, false, R"(strconv.ParseInt: parsing "-": invalid syntax)"},
      {"1_000", 64, false, R"(strconv.ParseInt: parsing "1_000": invalid syntax)"},
      {"0x10", 64, false, R"(strconv.ParseInt: parsing "0x10": invalid syntax)"},
      {" 1", 64, false, R"(strconv.ParseInt: parsing " 1": invalid syntax)"},
      {"65535", 16, true, "65535"},
      {"65536", 16, true, R"(strconv.ParseUint: parsing "65536": value out of range)"},
      {"18446744073709551615", 64, true, "18446744073709551615"},
      {"+1", 64, true, R"(strconv.ParseUint: parsing "+1": invalid syntax)"},
  };
  // A success and a failure are both turned into text, so one EXPECT_EQ covers both;
  // std::to_string of the parsed value is why "+42" is expected back as "42".
  for (const auto& c : cases) {
    // The input is attached to any failure message, so a failing row can be told apart from the
    // others.
    SCOPED_TRACE(c.text);
    std::string got;
    if (c.is_unsigned) {
      auto r = ParseUint(c.text, c.bits);
      got = r ? std::to_string(*r) : r.error().message();
    } else {
      auto r = ParseInt(c.text, c.bits);
      got = r ? std::to_string(*r) : r.error().message();
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(StrconvTest, BooleansAndFloats) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBool(t), true) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    EXPECT_EQ(ParseBool(f), false) << f;
  EXPECT_EQ(ParseBool("yes").error().message(),
            R"(strconv.ParseBool: parsing "yes": invalid syntax)");
  // Only the six spellings listed above are true, so a mixed-case word fails even though it folds
  // to "true".
  EXPECT_EQ(ParseBool("tRUE").error().message(),
            R"(strconv.ParseBool: parsing "tRUE": invalid syntax)");

  EXPECT_EQ(ParseFloat("0.5", 64), 0.5);
  EXPECT_EQ(ParseFloat("-.5e1", 64), -5.0);
  EXPECT_EQ(ParseFloat("+1.", 64), 1.0);
  // A hexadecimal mantissa with a binary exponent: 0x1 is 1, and p-2 multiplies by 2 to the power
  // -2, giving 0.25.
  EXPECT_EQ(ParseFloat("0x1p-2", 64), 0.25);
  EXPECT_EQ(ParseFloat("-Inf", 64), -std::numeric_limits<double>::infinity());
  // NaN compares unequal to itself, so it is checked with std::isnan rather than EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*ParseFloat("NaN", 64)));
  EXPECT_EQ(ParseFloat("1e-400", 64), 0.0);  // underflow rounds to zero
  // 1e39 fits a 64-bit double but exceeds the largest 32-bit float of about 3.4e38, so only the
  // 32-bit parse below reports out of range.
  EXPECT_EQ(ParseFloat("1e39", 64), 1e39);
  EXPECT_EQ(ParseFloat("1e39", 32).error().message(),
            R"(strconv.ParseFloat: parsing "1e39": value out of range)");
  EXPECT_EQ(ParseFloat("1e400", 64).error().message(),
            R"(strconv.ParseFloat: parsing "1e400": value out of range)");
  // Each text fails at a different place: no digits at all, an exponent with no mantissa or no
  // digits, a hexadecimal mantissa without its p exponent, trailing junk, or a sign on nan.
  for (const char* bad : {"", ".", "e5", "1e", "0x1", "1.5x", "+nan"}) {
    EXPECT_EQ(ParseFloat(bad, 64).error().message(),
              std::string("strconv.ParseFloat: parsing \"") + bad + "\": invalid syntax")
        << bad;
  }
}

}  // namespace
}  // namespace config::parser
