/*
 * Table-driven checks of SplitHostPort against Go's behaviour, and of SplitHostPortOr with default
 * port 443. Each case gives either the expected host and port or, with a null host, the exact
 * error text.
 */
#include "base/hostport.h"

#include <gtest/gtest.h>

namespace base {
namespace {

struct Case {
  const char* in;
  const char* host;  // null: refused with `error`
  const char* port;
  const char* error;
};

// Checks `got` against the case: the host and port, or the error.
void Expect(const Case& c, const Result<HostPort>& got) {
  // A null host marks a case that must fail; then only the message is compared.
  if (!c.host) {
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().message(), c.error) << c.in;
    return;
  }
  // Text streamed into a gtest assertion is evaluated only when the assertion fails, so error() is
  // read only on a failed result.
  ASSERT_TRUE(got) << c.in << ": " << got.error().message();
  EXPECT_EQ(got->host, c.host) << c.in;
  EXPECT_EQ(got->port, c.port) << c.in;
}

TEST(HostPortTest, SplitsAsGoDoes) {
  const Case cases[] = {
      {"127.0.0.1:55055", "127.0.0.1", "55055", nullptr},
      {"[::1]:80", "::1", "80", nullptr},
      {"[fe80::1%eth0]:80", "fe80::1%eth0", "80", nullptr},
      {":80", "", "80", nullptr},
      {"host:", "host", "", nullptr},
      {"[::1]:", "::1", "", nullptr},
      {"host", nullptr, nullptr, "address host: missing port in address"},
      {"[::1]", nullptr, nullptr, "address [::1]: missing port in address"},
      {"::1", nullptr, nullptr, "address ::1: too many colons in address"},
      {"::1:80", nullptr, nullptr, "address ::1:80: too many colons in address"},
      {"[::1]:80:90", nullptr, nullptr, "address [::1]:80:90: too many colons in address"},
      {"[::1]x:80", nullptr, nullptr, "address [::1]x:80: missing port in address"},
      {"[::1:80", nullptr, nullptr, "address [::1:80: missing ']' in address"},
      {"a[b:80", nullptr, nullptr, "address a[b:80: unexpected '[' in address"},
      {"a]b:80", nullptr, nullptr, "address a]b:80: unexpected ']' in address"},
      {"[a]b]:80", nullptr, nullptr, "address [a]b]:80: missing port in address"},
      {"", nullptr, nullptr, "address : missing port in address"},
  };
  for (const Case& c : cases) {
    auto got = SplitHostPort(c.in);
    Expect(c, got);
    // What splits joins back to the same text.
    if (got) {
      // The round trip holds for each accepted case here because JoinHostPort brackets any host
      // holding a colon: "::1" with "80" gives back "[::1]:80".
      EXPECT_EQ(JoinHostPort(got->host, got->port), c.in) << c.in;
    }
  }
}

TEST(HostPortTest, APortLeftOutTakesTheDefault) {
  const Case cases[] = {
      {"127.0.0.1:2376", "127.0.0.1", "2376", nullptr},
      {"127.0.0.1", "127.0.0.1", "443", nullptr},
      {"host:", "host", "443", nullptr},
      {"[::1]:8443", "::1", "8443", nullptr},
      {"[::1]", "::1", "443", nullptr},
      // Without brackets every colon belongs to the address.
      {"::1", "::1", "443", nullptr},
      {"::1:80", "::1:80", "443", nullptr},
      {"[::1]x", nullptr, nullptr, "address [::1]x: missing port in address"},
      {"[::1", nullptr, nullptr, "address [::1: missing ']' in address"},
      {"a]b", nullptr, nullptr, "address a]b: missing port in address"},
  };
  // "[::1]x", "[::1" and "a]b" keep the first split's error, because their retry also fails. For
  // example, "[::1" joins to "[[::1]:443", which is then refused for its inner "[".
  for (const Case& c : cases) Expect(c, SplitHostPortOr(c.in, "443"));
}

}  // namespace
}  // namespace base
