/*
 * Tests the wire helpers of status.h against fixed tables of inputs and their expected text.
 */
#include "rpc/status.h"

#include <gtest/gtest.h>

namespace rpc {
namespace {

using namespace std::chrono_literals;

TEST(EncodeTimeoutTest, EightDigitsAtMostRoundedUp) {
  struct Case {
    std::chrono::nanoseconds timeout;
    std::string want;
  };
  // The first unit whose rounded-up value fits in eight digits wins. For example, 30 s is
  // 30,000,000,000 ns, which is too long in n and exactly 30000000u.
  const Case cases[] = {
      {0ns, "0n"},
      {-5s, "0n"},
      {1ns, "1n"},
      {99'999'999ns, "99999999n"},
      {100'000'000ns, "100000u"},  // nine digits: the next unit
      {100'000'001ns, "100001u"},  // rounded up, never down
      {30s, "30000000u"},
      {29'999'999'999ns, "30000000u"},  // the deadline a command sends, a hair later
      {100'000s, "100000S"},
      {100'000'000s, "1666667M"},
      {std::chrono::hours(2'000'000), "2000000H"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeTimeout(c.timeout), c.want) << c.timeout.count();
  }
}

TEST(DecodeMessageTest, PercentEscapesAreBytes) {
  struct Case {
    const char* text;
    std::string want;
  };
  // Escapes are decoded one %XX at a time. In "%%41" the first % is not followed by two hex
  // digits, so it stays, while %41 becomes A.
  const Case cases[] = {
      {"plain", "plain"},
      {"node %22x%22 not found", "node \"x\" not found"},
      {"caf%C3%A9", "caf\xC3\xA9"},
      {"%e2%9c%94", "\xE2\x9C\x94"},
      {"100%", "100%"},    // cut escape
      {"%4", "%4"},        // cut escape
      {"%zz%41", "%zzA"},  // malformed escape kept
      {"%%41", "%A"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeMessage(c.text), c.want) << c.text;
}

TEST(StatusTest, CodesFromTheWire) {
  EXPECT_EQ(ParseCode("0"), Code::kOk);
  EXPECT_EQ(ParseCode("9"), Code::kFailedPrecondition);
  EXPECT_EQ(ParseCode("16"), Code::kUnauthenticated);
  // 17 is a number past the end of the list, so it gives kUnknown rather than nullopt.
  EXPECT_EQ(ParseCode("17"), Code::kUnknown);
  EXPECT_EQ(ParseCode(""), std::nullopt);
  EXPECT_EQ(ParseCode("4x"), std::nullopt);
  // A sign is not a digit, so "-1" is not a number at all.
  EXPECT_EQ(ParseCode("-1"), std::nullopt);
  EXPECT_EQ(CodeName(Code::kDeadlineExceeded), "DeadlineExceeded");
  EXPECT_EQ(CodeName(static_cast<Code>(42)), "Unknown");

  EXPECT_EQ(StatusFromHTTP(404).code, Code::kUnimplemented);
  EXPECT_EQ(StatusFromHTTP(503).code, Code::kUnavailable);
  EXPECT_EQ(StatusFromHTTP(401).code, Code::kUnauthenticated);
  // 500 has no entry of its own in the mapping.
  EXPECT_EQ(StatusFromHTTP(500).code, Code::kUnknown);
  EXPECT_EQ(StatusFromHTTP(502).message, "unexpected HTTP status code received from server: 502");
}

}  // namespace
}  // namespace rpc
