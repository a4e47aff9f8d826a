/*
 * A table test of DerivedKey over single words, initialisms, digits after an initialism and names
 * that are already lower-case.
 */
#include "reflect/key.h"

#include <gtest/gtest.h>

namespace reflect {
namespace {

TEST(DerivedKeyTest, LowersTheLeadingWordOrInitialism) {
  struct Case {
    std::string_view name;
    std::string_view key;
  } cases[] = {
      {"Address", "address"},
      {"CheckNewVersion", "checkNewVersion"},
      {"TLS", "tls"},
      {"IP", "ip"},
      {"A", "a"},
      {"CAOptional", "caOptional"},
      {"HTTPBasicAuthUser", "httpBasicAuthUser"},
      {"OAuthIntrospection", "oAuthIntrospection"},
      {"ID128Bit", "id128Bit"},
      {"Gen128Bit", "gen128Bit"},
      {"RootCAs", "rootCAs"},
      {"SamplingServerURL", "samplingServerURL"},
      {"StatsD", "statsD"},
      {"already", "already"},
      {"", ""},
      // The keys the model writes otherwise, each at its field: what the
      // rule would give instead.
      {"SANs", "saNs"},
      {"JWKSURL", "jwksurl"},
      {"ClientID", "clientID"},
      {"BrowserXSSFilter", "browserXSSFilter"},
      {"NetworkDiscovery", "networkDiscovery"},
  };
  // For "HTTPBasicAuthUser" the capital run is "HTTPB", followed by 'a', so the run shrinks to
  // four and "http" is lowered. "JWKSURL" is all capitals and is lowered whole.
  for (const Case& c : cases) EXPECT_EQ(DerivedKey(c.name), c.key) << c.name;
}

}  // namespace
}  // namespace reflect
