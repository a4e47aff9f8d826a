/*
 * Checks every sample text under both readings at once, and checks YAMLBool's values for each
 * schema. Each row pairs a text with its expected kind under kCore and kAny, so the rows where the
 * two differ pin the extra forms of the wider reading.
 */
#include "config/file/yaml_scalar.h"

#include <gtest/gtest.h>

#include <string>

namespace config::file {
namespace {

// Rows such as "0O17", "-0x1F" and "1_000" are int only under kAny. "+.nan" and "0o19" are text
// under both.
TEST(YAMLScalarTest, CoreAndAnyReadings) {
  using K = YAMLScalar;
  struct Case {
    std::string text;
    K core;
    K any;
  } cases[] = {
      {"", K::kNull, K::kNull},
      {"~", K::kNull, K::kNull},
      {"Null", K::kNull, K::kNull},
      {"nULL", K::kText, K::kText},
      {"True", K::kBool, K::kBool},
      {"yes", K::kText, K::kBool},
      {"Off", K::kText, K::kBool},
      {"y", K::kText, K::kBool},
      {"-12", K::kInt, K::kInt},
      {"1_000", K::kText, K::kInt},
      {"0o17", K::kInt, K::kInt},
      {"0O17", K::kText, K::kInt},
      {"0o19", K::kText, K::kText},
      {"0x1F", K::kInt, K::kInt},
      {"-0x1F", K::kText, K::kInt},
      {"0b101", K::kText, K::kInt},
      {"1:30", K::kText, K::kInt},
      {"1:30.5", K::kText, K::kFloat},
      {"1.5", K::kFloat, K::kFloat},
      {".5", K::kFloat, K::kFloat},
      {"1.", K::kFloat, K::kFloat},
      {".", K::kText, K::kFloat},
      {"1e3", K::kFloat, K::kFloat},
      {"1e", K::kText, K::kText},
      {"-.inf", K::kFloat, K::kFloat},
      {".NaN", K::kFloat, K::kFloat},
      {"+.nan", K::kText, K::kText},
      {"2001-12-14", K::kText, K::kTimestamp},
      {"2001-12-14 21:59:43.10 -5", K::kText, K::kTimestamp},
      {"1.2.3", K::kText, K::kText},
      {"prod", K::kText, K::kText},
  };
  // Both readings are checked for every row, and the text is printed on failure to name the row.
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveYAMLScalar(c.text, YAMLSchema::kCore), c.core) << c.text;
    EXPECT_EQ(ResolveYAMLScalar(c.text, YAMLSchema::kAny), c.any) << c.text;
  }
}

// "on" and "N" have values only under kAny, and "1" is never a boolean.
TEST(YAMLScalarTest, Booleans) {
  EXPECT_EQ(YAMLBool("TRUE", YAMLSchema::kCore), true);
  EXPECT_EQ(YAMLBool("False", YAMLSchema::kCore), false);
  EXPECT_EQ(YAMLBool("on", YAMLSchema::kCore), std::nullopt);
  EXPECT_EQ(YAMLBool("on", YAMLSchema::kAny), true);
  EXPECT_EQ(YAMLBool("N", YAMLSchema::kAny), false);
  EXPECT_EQ(YAMLBool("1", YAMLSchema::kAny), std::nullopt);
}

}  // namespace
}  // namespace config::file
