/*
 * Tests that Generate creates every section with its defaults. It puts one fresh entry under
 * "<name>" in each map and one fresh element in each list of records. It leaves string lists,
 * existing map entries and fields tagged label:"-" alone.
 */
#include "config/generator/generator.h"

#include <gtest/gtest.h>

#include "config/parser/test_records.h"

namespace config::test {

// A settings record with defaults of its own and a hidden section.
struct Defaulted {
  std::string Name;
  reflect::Ref<KubernetesConfig> Shown;
  reflect::Ref<KubernetesConfig> Hidden;
  void SetDefaults() { Name = "set"; }
};
// Registers the fields for reflection; the optional third argument is the tag text of the field.
CVX_REFLECT(Defaulted, "test.Defaulted") {
  r.Field("Name", &Defaulted::Name);
  r.Field("Shown", &Defaulted::Shown);
  // The tag label:"-" marks Hidden, so Generate must not create it.
  r.Field("Hidden", &Defaulted::Hidden, R"(label:"-")");
}

}  // namespace config::test

namespace config::generator {
namespace {

using test::Proxy;
using test::SetupConfig;

TEST(GenerateTest, CreatesEverySectionWithItsDefaults) {
  SetupConfig s;
  s.Cluster = "mine";
  Generate(s);
  SetupConfig want;
  want.Cluster = "mine";
  // Only Namespace comes from the section's defaults; ForwardedPort stays 0.
  want.Kubernetes = reflect::Ref<test::KubernetesConfig>::Make({.Namespace = "corvanix"});
  want.Swarm = reflect::Ref<test::SwarmConfig>::Make({.Port = 55055});
  want.OnPremise = reflect::Ref<test::OnPremiseConfig>::Make({.Port = 55055});
  EXPECT_EQ(s, want);
}

TEST(GenerateTest, MapsAndListsGetOneGeneratedEntry) {
  Proxy p;
  p.Tags = {"kept"};
  p.Mirrors = {{"a", 7}, {"b", 8}};
  p.Services["web"] = {};
  Generate(p);

  // The generated service has one Server with its default weight, and a created HealthCheck whose
  // interval is 30 seconds counted in nanoseconds. Sticky is set.
  test::Service service{.Servers = {{.Weight = 1}},
                        .HealthCheck = reflect::Ref<test::HealthCheckConfig>::Make(
                            {.Interval = reflect::Duration{30'000'000'000}}),
                        .Sticky = true};
  EXPECT_EQ(p.Services.at("<name>"), service);
  EXPECT_EQ(p.Services.at("web"), test::Service{});  // existing entries are left alone
  EXPECT_EQ(p.Labels, (std::map<std::string, std::string>{{"<name>", ""}}));
  // Both old mirrors are dropped. The single element is fresh, so its URL is empty.
  EXPECT_EQ(p.Mirrors, std::vector<test::Server>{{.Weight = 1}});  // replaced by one fresh element
  ASSERT_EQ(p.Backups.size(), 1u);
  EXPECT_EQ(p.Backups[0]->Weight, 1);
  EXPECT_EQ(p.Log, reflect::Ref<test::LogConfig>::Make({}));
  EXPECT_EQ(p.Tags, std::vector<std::string>{"kept"});
}

TEST(GenerateTest, SetDefaultsOverwritesAndHiddenFieldsStay) {
  test::Defaulted d;
  d.Shown = reflect::Ref<test::KubernetesConfig>::Make({.Namespace = "mine", .ForwardedPort = 5});
  Generate(d);
  EXPECT_EQ(d.Name, "set");                   // the record's own SetDefaults
  EXPECT_EQ(d.Shown->Namespace, "corvanix");  // present sections are reset too
  // The KubernetesConfig defaults set only Namespace, so the port of 5 survives.
  EXPECT_EQ(d.Shown->ForwardedPort, 5);
  EXPECT_FALSE(d.Hidden);
  Generate(reflect::Value{});  // no record: nothing to do
}

}  // namespace
}  // namespace config::generator
