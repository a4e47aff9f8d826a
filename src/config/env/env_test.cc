/*
 * Tests the environment decoder end to end: turning a field path into a variable name, picking out
 * the entries of an environment that belong to a record, filling records with Decode, and the
 * errors it returns. Table-driven cases build the expected record through a lambda and name
 * themselves with SCOPED_TRACE. Hop and Hyphens give fields hyphenated names, which a variable can
 * only spell with underscores.
 */
#include "config/env/env.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "config/parser/test_records.h"

namespace config::env {
namespace {

using test::SetupConfig;

using Entries = std::vector<std::string>;

constexpr char kPrefix[] = "CORVANIX_";

// Settings whose field names hold "-", as the --dry-run of apply does, one
// of them beside a field named by its first word.
struct Hop {
  bool KeepAlive = false;
  reflect::Int Max = 0;
  friend bool operator==(const Hop&, const Hop&) = default;
};
CVX_REFLECT(Hop, "env.Hop") {
  r.Field("Keep-Alive", &Hop::KeepAlive);
  r.Field("Max", &Hop::Max);
}

struct Hyphens {
  bool DryRun = false;
  bool Dry = false;
  std::map<std::string, Hop> Hops;
  reflect::Ref<Hop> NextHop;
  friend bool operator==(const Hyphens&, const Hyphens&) = default;
};
// Dry sits beside Dry-Run, so CORVANIX_DRY_RUN could also be read as Dry followed by a remainder;
// the first decode case expects it to set DryRun alone.
CVX_REFLECT(Hyphens, "env.Hyphens") {
  r.Field("Dry-Run", &Hyphens::DryRun);
  r.Field("Dry", &Hyphens::Dry);
  r.Field("Hops", &Hyphens::Hops);
  r.Field("Next-Hop", &Hyphens::NextHop);
}

// Each dot and each hyphen becomes an underscore, and letters are upper-cased.
TEST(VariableNameTest, DotsAndHyphensBecomeUnderscores) {
  EXPECT_EQ(VariableName(kPrefix, "cluster"), "CORVANIX_CLUSTER");
  EXPECT_EQ(VariableName(kPrefix, "kubernetes.namespace"), "CORVANIX_KUBERNETES_NAMESPACE");
  EXPECT_EQ(VariableName(kPrefix, "dry-run"), "CORVANIX_DRY_RUN");
  EXPECT_EQ(VariableName(kPrefix, "Next-Hop.Keep-Alive"), "CORVANIX_NEXT_HOP_KEEP_ALIVE");
}

TEST(DecodeTest, AnUnderscoreStandsForTheHyphenOfAFieldName) {
  struct Case {
    Entries entries;
    std::function<void(Hyphens&)> want;
  };
  const Case cases[] = {
      {{"CORVANIX_DRY_RUN=true"}, [](Hyphens& h) { h.DryRun = true; }},
      {{"CORVANIX_DRY=true"}, [](Hyphens& h) { h.Dry = true; }},
      {{"CORVANIX_NEXT_HOP_KEEP_ALIVE=true", "CORVANIX_NEXT_HOP_MAX=3"},
       [](Hyphens& h) { h.NextHop = reflect::Ref<Hop>::Make({.KeepAlive = true, .Max = 3}); }},
      {{"CORVANIX_HOPS_EDGE_KEEP_ALIVE=true"},
       [](Hyphens& h) { h.Hops["edge"] = Hop{.KeepAlive = true}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries[0]);
    Hyphens got, want;
    c.want(want);
    // Decode gets only what FindPrefixedEnvVars kept, so each case checks both that the hyphenated
    // field is recognised and that it is filled.
    const Entries found = FindPrefixedEnvVars(c.entries, kPrefix, got);
    ASSERT_FALSE(found.empty());
    auto r = Decode(found, kPrefix, got);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(got, want);
  }
  Hyphens h;
  // A hyphen written in the variable itself does not match: only underscores stand for hyphens.
  EXPECT_TRUE(FindPrefixedEnvVars({"CORVANIX_NEXT-HOP_MAX=3"}, kPrefix, h).empty());
}

TEST(FindPrefixedEnvVarsTest, KeepsTheEntriesOfTheRecordsFields) {
  const Entries environ = {
      "HOME=/root",
      "CORVANIX_HOME=/cfg",  // no such field
      "CORVANIX_KUBERNETES_NAMESPACE=ns",
      "CORVANIX_CLUSTER=prod",
      "corvanix_force=true",         // prefix in lower case
      "CORVANIX_Force=true",         // field name not in upper case
      "CORVANIX_CLUSTERS=x",         // runs past a field's name
      "CORVANIX_ONPREMISE_hosts=a",  // the rest may be in any case
  };
  SetupConfig s;
  // An entry is kept when, after the upper-case prefix, it starts with a top-level field name in
  // upper case. CLUSTERS passes because it starts with CLUSTER, and it fails only later, in
  // Decode. The expected order differs from the order of environ, so the order of the result is
  // pinned too.
  EXPECT_EQ(FindPrefixedEnvVars(environ, kPrefix, s),
            (Entries{"CORVANIX_KUBERNETES_NAMESPACE=ns", "CORVANIX_ONPREMISE_hosts=a",
                     "CORVANIX_CLUSTER=prod", "CORVANIX_CLUSTERS=x"}));
  EXPECT_TRUE(FindPrefixedEnvVars(environ, kPrefix, reflect::Value{}).empty());
}

TEST(DecodeTest, FillsTheRecord) {
  struct Case {
    const char* name;
    Entries entries;
    std::function<void(SetupConfig&)> want;
  };
  // The section cases rest on the sections' defaults. True or an empty value creates the section
  // with them (Namespace "corvanix", Port 55055). False leaves it absent even when a later entry
  // names one of its fields.
  const Case cases[] = {
      {"a text field", {"CORVANIX_CLUSTER=prod"}, [](SetupConfig& s) { s.Cluster = "prod"; }},
      {"a value keeps its further =",
       {"CORVANIX_OUTPUT=a=b"},
       [](SetupConfig& s) { s.Output = "a=b"; }},
      {"the later entry for a name wins",
       {"CORVANIX_CLUSTER=a", "CORVANIX_CLUSTER=b"},
       [](SetupConfig& s) { s.Cluster = "b"; }},
      {"a section set to true gets its defaults",
       {"CORVANIX_KUBERNETES=true"},
       [](SetupConfig& s) {
         s.Kubernetes = reflect::Ref<test::KubernetesConfig>::Make({.Namespace = "corvanix"});
       }},
      {"a section set to nothing gets its defaults",
       {"CORVANIX_SWARM="},
       [](SetupConfig& s) { s.Swarm = reflect::Ref<test::SwarmConfig>::Make({.Port = 55055}); }},
      {"a section set to false stays absent",
       {"CORVANIX_KUBERNETES=false", "CORVANIX_KUBERNETES_NAMESPACE=ns"},
       [](SetupConfig&) {}},
      {"mixed case after the top-level name",
       {"CORVANIX_KUBERNETES_ForwardedPort=8080", "CORVANIX_ONPREMISE_hosts=a,b"},
       [](SetupConfig& s) {
         s.Kubernetes = reflect::Ref<test::KubernetesConfig>::Make(
             {.Namespace = "corvanix", .ForwardedPort = 8080});
         s.OnPremise =
             reflect::Ref<test::OnPremiseConfig>::Make({.Hosts = {"a", "b"}, .Port = 55055});
       }},
      {"names outside the prefix are skipped",
       {"HOME=/root", "CORVANIXCLUSTER=x"},
       [](SetupConfig&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetupConfig got, want;
    c.want(want);
    // Decode here gets raw entries, so it must itself skip HOME and CORVANIXCLUSTER, which lacks
    // the underscore after the prefix.
    auto r = Decode(c.entries, kPrefix, got);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(got, want);
  }
}

TEST(DecodeTest, MapKeysAreLowerCase) {
  test::Proxy p;
  // Web and WEB both land in the map entry "web".
  ASSERT_TRUE(Decode({"CORVANIX_LABELS_Team=edge", "CORVANIX_SERVICES_Web_STICKY=false",
                      "CORVANIX_SERVICES_WEB_SERVER_URL=http://127.0.0.1"},
                     kPrefix, p));
  EXPECT_EQ(p.Labels, (std::map<std::string, std::string>{{"team", "edge"}}));
  ASSERT_TRUE(p.Services.contains("web"));
  EXPECT_FALSE(p.Services.at("web").Sticky);
  ASSERT_EQ(p.Services.at("web").Servers.size(), 1u);
  EXPECT_EQ(p.Services.at("web").Servers[0].URL, "http://127.0.0.1");
}

TEST(DecodeTest, Errors) {
  struct Case {
    const char* prefix;
    Entries entries;
    const char* want;
  };
  // CLUSTER_NAME asks for a child of a text field, and yes is not a boolean. The last two cases
  // fail on the prefix alone: one has no letters or digits, the other lacks the trailing
  // underscore.
  const Case cases[] = {
      {kPrefix, {"CORVANIX_CLUSTERS=x"}, "field not found, node: clusters"},
      {kPrefix, {"CORVANIX_CLUSTER_NAME=x"}, "invalid node cluster: string"},
      {kPrefix, {"CORVANIX_FORCE=yes"}, R"(strconv.ParseBool: parsing "yes": invalid syntax)"},
      {"_",
       {},
       R"(invalid prefix "_", the prefix pattern must match the following pattern: [a-zA-Z0-9]+_)"},
      {"CORVANIX",
       {},
       R"(invalid prefix "CORVANIX", the prefix pattern must match the following pattern: [a-zA-Z0-9]+_)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    SetupConfig s;
    auto r = Decode(c.entries, c.prefix, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
  }
}

}  // namespace
}  // namespace config::env
