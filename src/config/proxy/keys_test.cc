// The keys of the configuration model: every field's key is the one derived
// from its name, but for the few the model writes otherwise, each given
// where its field is described.
#include "config/proxy/keys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "config/proxy/dynamic_config.h"
#include "config/static/static.h"
#include "reflect/tag.h"

namespace config::proxy {
namespace {

// "Record.Field" -> key, for every field of `t` and the records below it
// whose key is not the derived one.
void CollectExceptions(const reflect::Type* t, std::set<const reflect::Type*>& seen,
                       std::map<std::string, std::string>& out, int& fields) {
  if (t == nullptr || !seen.insert(t).second) return;
  for (const reflect::Field& f : t->fields) {
    CollectExceptions(f.type, seen, out, fields);
    if (f.embedded) continue;
    fields++;
    const std::string json = reflect::SplitTagValue(f.Get("json")).name;
    EXPECT_EQ(json, reflect::SplitTagValue(f.Get("yaml")).name) << t->name << "." << f.name;
    EXPECT_EQ(json, reflect::SplitTagValue(f.Get("toml")).name) << t->name << "." << f.name;
    if (json != reflect::DerivedKey(f.name)) out[t->name + "." + f.name] = json;
  }
  CollectExceptions(t->elem, seen, out, fields);
}

TEST(KeysTest, FieldsFollowTheRuleButForTheirOwnKeys) {
  std::set<const reflect::Type*> seen;
  std::map<std::string, std::string> exceptions;
  int fields = 0;
  CollectExceptions(reflect::TypeOf<config::static_config::Config>(), seen, exceptions, fields);
  CollectExceptions(reflect::TypeOf<DynamicConfiguration>(), seen, exceptions, fields);
  EXPECT_GT(fields, 400);
  const std::map<std::string, std::string> expected = {
      {"static.Domain.SANs", "sans"},
      {"dynamic.Headers.BrowserXSSFilter", "browserXssFilter"},
      {"static.JWTAuthSource.JWKSURL", "jwksUrl"},
      {"static.OAuthIntrospectionAuthSource.ClientID", "clientId"},
      {"static.OIDCAuthSource.ClientID", "clientId"},
      {"static.SwarmConfig.NetworkDiscovery", "networkdiscovery"},
  };
  EXPECT_EQ(exceptions, expected);
}

}  // namespace
}  // namespace config::proxy
