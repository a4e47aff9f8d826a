/*
 * Table tests of FormatDuration's canonical text, and of ParseDuration's accepted inputs and its
 * exact error messages.
 */
#include "reflect/duration.h"

#include <gtest/gtest.h>

namespace reflect {
namespace {

TEST(DurationTest, FormatsLikeTheStandardLibrary) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {1100, "1.1\xc2\xb5s"},
      {2200000, "2.2ms"},
      {1500000000, "1.5s"},
      {90000000000, "1m30s"},
      {3600000000000, "1h0m0s"},
      {-2000, "-2\xc2\xb5s"},
  };
  for (const auto& [nanos, text] : cases) EXPECT_EQ(FormatDuration(nanos), text) << nanos;
}

TEST(DurationTest, Parses) {
  const std::pair<const char*, std::int64_t> ok[] = {
      {"10s", 10000000000}, {"1m30s", 90000000000}, {"1.5h", 5400000000000},
      {"250ms", 250000000}, {"-3us", -3000},        {"0", 0},
      {"1\xc2\xb5s", 1000}, {".5s", 500000000},
  };
  for (const auto& [text, nanos] : ok) {
    auto r = ParseDuration(text);
    // ASSERT stops the test before a failed result is dereferenced; the streamed message is built
    // only when the assertion fails.
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    EXPECT_EQ(*r, nanos) << text;
  }
  // "s" has no digits, so it is invalid rather than missing a unit. "99999999999h" overflows in
  // the unit multiplication.
  const std::pair<const char*, const char*> bad[] = {
      {"", "time: invalid duration \"\""},
      {"10", "time: missing unit in duration \"10\""},
      {"3x", "time: unknown unit \"x\" in duration \"3x\""},
      {"s", "time: invalid duration \"s\""},
      {"99999999999h", "time: invalid duration \"99999999999h\""},
  };
  for (const auto& [text, msg] : bad) {
    auto r = ParseDuration(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), msg);
  }
}

}  // namespace
}  // namespace reflect
