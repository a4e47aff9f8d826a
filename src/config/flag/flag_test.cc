/*
 * Tests for the command-line flag layer. Parse turns arguments into labels prefixed "corvane.",
 * and reads the record to tell booleans, sections and lists apart from value flags. Decode parses
 * the arguments and then fills the record. Encode lists a record's flags with their descriptions
 * and current values. Errors come back through the result, and the tests compare their messages
 * word for word. Encode is given records that the generator has completed, so every section and
 * map entry shows up.
 */
#include "config/flag/flag.h"

#include <gtest/gtest.h>

#include "config/generator/generator.h"
#include "config/parser/test_records.h"

namespace config::flag {
namespace {

using parser::Flat;
using parser::Labels;
using test::Proxy;
using test::SetupConfig;

using Args = std::vector<std::string>;

TEST(ParseTest, TurnsArgumentsIntoLabels) {
  struct Case {
    const char* name;
    Args args;
    Labels want;
  };
  // One or two dashes are accepted; three are a syntax error, as the next test shows. A repeated
  // flag keeps the spelling of its first use and the value of its last, except for lists, whose
  // values are joined with commas. A plain word, a lone "-" or "--" stops parsing, and everything
  // after it is dropped.
  const Case cases[] = {
      {"no arguments", {}, {}},
      {"one dash", {"-cluster", "prod"}, {{"corvane.cluster", "prod"}}},
      {"two dashes", {"--cluster", "prod"}, {{"corvane.cluster", "prod"}}},
      {"given twice: first spelling, last value",
       {"--Cluster", "a", "--CLUSTER", "b"},
       {{"corvane.Cluster", "b"}}},
      {"value after =", {"--cluster=a=b"}, {{"corvane.cluster", "a=b"}}},
      {"empty value after =", {"--cluster="}, {{"corvane.cluster", ""}}},
      {"a boolean alone is true",
       {"--force", "--cluster", "c"},
       {{"corvane.force", "true"}, {"corvane.cluster", "c"}}},
      {"a boolean with =false", {"--force=false"}, {{"corvane.force", "false"}}},
      {"a separate word after a boolean ends the flags",
       {"--force", "false", "--cluster", "c"},
       {{"corvane.force", "true"}}},
      {"a section alone is true",
       {"--kubernetes", "--kubernetes.namespace", "ns"},
       {{"corvane.kubernetes", "true"}, {"corvane.kubernetes.namespace", "ns"}}},
      {"a value flag takes the next argument whatever it is",
       {"--cluster", "--socket"},
       {{"corvane.cluster", "--socket"}}},
      {"list values given twice are joined",
       {"--onpremise.hosts", "a", "--OnPremise.Hosts", "b,c"},
       {{"corvane.onpremise.hosts", "a,b,c"}}},
      {"-- ends the flags", {"--cluster", "c", "--", "--force"}, {{"corvane.cluster", "c"}}},
      {"a word ends the flags", {"--cluster", "c", "extra", "--force"}, {{"corvane.cluster", "c"}}},
      {"a single dash is a word", {"-", "--force"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh record, so no state carries over from one case to the next.
    SetupConfig s;
    auto labels = Parse(c.args, s);
    // ASSERT ends the case when parsing fails and prints the error, before the result is
    // dereferenced.
    ASSERT_TRUE(labels) << labels.error().message();
    EXPECT_EQ(*labels, c.want);
  }
}

// Proxy has maps and lists of records. A boolean inside a map entry ("services.web.sticky") and a
// section inside one ("services.api.healthcheck") both stand alone. A string map entry takes a
// value, a field of an indexed element is a value flag, and the two "--tags" are joined into
// "a,b".
TEST(ParseTest, KindsOfMapEntriesAndElements) {
  Proxy p;
  auto labels = Parse({"--services.web.sticky", "--services.api.healthcheck", "--labels.team",
                       "edge", "--mirrors[0].url", "u", "--tags", "a", "--tags", "b"},
                      p);
  ASSERT_TRUE(labels) << labels.error().message();
  EXPECT_EQ(*labels, (Labels{{"corvane.services.web.sticky", "true"},
                             {"corvane.services.api.healthcheck", "true"},
                             {"corvane.labels.team", "edge"},
                             {"corvane.mirrors[0].url", "u"},
                             {"corvane.tags", "a,b"}}));
}

// Errors name the flag with one dash, whatever was typed. A value flag with nothing after it
// fails, even right after a boolean. Three dashes, or an empty name before "=", is bad syntax.
TEST(ParseTest, SyntaxErrors) {
  struct Case {
    Args args;
    const char* want;
  };
  const Case cases[] = {
      {{"--cluster"}, "flag needs an argument: -cluster"},
      {{"--force", "--Output"}, "flag needs an argument: -Output"},
      {{"---cluster", "x"}, "bad flag syntax: ---cluster"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    SetupConfig s;
    auto labels = Parse(c.args, s);
    ASSERT_FALSE(labels);
    EXPECT_EQ(labels.error().message(), c.want);
  }
}

TEST(DecodeTest, FillsTheRecord) {
  SetupConfig s;
  // "-Cluster" matches the field regardless of case. Setting forwardedport creates the Kubernetes
  // section, which gets its defaults (Namespace "corvanix") before 8080 is written.
  ASSERT_TRUE(Decode({"--force", "-Cluster", "prod", "--kubernetes.forwardedport=8080"}, s));
  SetupConfig want;
  want.Force = true;
  want.Cluster = "prod";
  want.Kubernetes =
      reflect::Ref<test::KubernetesConfig>::Make({.Namespace = "corvanix", .ForwardedPort = 8080});
  EXPECT_EQ(s, want);

  SetupConfig off;
  // "--kubernetes=false" leaves the section absent. "--swarm" on its own creates the section with
  // its defaults, which is where Port 55055 comes from.
  ASSERT_TRUE(Decode({"--kubernetes=false", "--swarm"}, off));
  EXPECT_FALSE(off.Kubernetes);
  ASSERT_TRUE(off.Swarm);
  EXPECT_EQ(off.Swarm->Port, 55055);

  SetupConfig ignored;
  // A positional word first ends the flags, so "--force" is never read and the record keeps its
  // zero value.
  ASSERT_TRUE(Decode({"positional", "--force"}, ignored));
  EXPECT_EQ(ignored, SetupConfig{});
}

TEST(DecodeTest, Errors) {
  struct Case {
    Args args;
    const char* want;
  };
  // A field lookup fails with the label spelling of the node. An empty number fails in integer
  // parsing. A sub-key under a string field is rejected. Parse's syntax errors come through
  // unchanged.
  const Case cases[] = {
      {{"--Clusters", "x"}, "field not found, node: Clusters"},
      {{"--kubernetes.forwardedport="}, R"(strconv.ParseInt: parsing "": invalid syntax)"},
      {{"--cluster.name", "x"}, "invalid node cluster: string"},
      {{"--cluster"}, "flag needs an argument: -cluster"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    SetupConfig s;
    auto r = Decode(c.args, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
  }
}

// After Generate every section is present, so Encode lists each section as "false" followed by
// every field under it. Entries are in name order, in lower case, without the "corvane" root.
TEST(EncodeTest, ListsTheFlagsOfAGeneratedRecord) {
  SetupConfig s;
  generator::Generate(s);
  auto flats = Encode(s);
  ASSERT_TRUE(flats) << flats.error().message();
  const std::string servers = " list of hosts/IPs to connect to the Corvanix Controller API on";
  const std::string port = "The port on which to connect to the Corvanix Controller API on";
  // The third member is the value the record currently holds, for example namespace "corvanix" and
  // port 55055, both set by section defaults.
  const std::vector<Flat> want = {
      {"cluster", "The cluster name to install under", "default"},
      {"force", "Force the installation to proceed over a previous installation", "false"},
      {"kubernetes", "Kubernetes configuration", "false"},
      {"kubernetes.forwardedport", "Local port to forward the API on", "0"},
      {"kubernetes.kubeconfig",
       "Path to the Kubernetes config file (usually located in $HOME/.kube/config)", ""},
      {"kubernetes.namespace", "Kubernetes namespace to install Corvanix in", "corvanix"},
      {"onpremise", "On-Premise configuration", "false"},
      {"onpremise.hosts", "A comma-separated" + servers, ""},
      {"onpremise.port", port, "55055"},
      {"output", "The path to store the installation bundle", "./bundle.zip"},
      {"swarm", "Swarm configuration", "false"},
      {"swarm.hosts", "A comma separated" + servers, ""},
      {"swarm.port", port, "55055"},
  };
  EXPECT_EQ(*flats, want);
}

// Without Generate only present sections appear, so Kubernetes and Swarm are missing. OnPremise
// was made without its defaults, so its port reads 0. List values are joined with ", ".
TEST(EncodeTest, ListsPresentValuesAndMapEntries) {
  SetupConfig plain;
  plain.OnPremise = reflect::Ref<test::OnPremiseConfig>::Make({.Hosts = {"a", "b"}});
  auto flats = Encode(plain);
  ASSERT_TRUE(flats);
  std::vector<std::string> got;
  for (const auto& f : *flats) got.push_back(f.Name + "=" + f.Default);
  EXPECT_EQ(got, (std::vector<std::string>{"cluster=default", "force=false", "onpremise=false",
                                           "onpremise.hosts=a, b", "onpremise.port=0",
                                           "output=./bundle.zip"}));

  Proxy p;
  generator::Generate(p);
  auto proxy = Encode(p);
  ASSERT_TRUE(proxy) << proxy.error().message();
  std::map<std::string, std::string> defaults;
  for (const auto& f : *proxy) defaults[f.Name] = f.Default;
  // Generated map entries appear under the key "<name>". A record entry reads "false" like a
  // section; a string entry reads empty.
  EXPECT_EQ(defaults.at("services.<name>"), "false");
  EXPECT_EQ(defaults.at("services.<name>.server.weight"), "1");
  EXPECT_EQ(defaults.at("services.<name>.healthcheck.interval"), "30");
  EXPECT_EQ(defaults.at("labels.<name>"), "");
  EXPECT_EQ(defaults.at("mirrors[0].weight"), "1");
  // "timeout" is printed as a duration string ("0s"), while "healthcheck.interval" is printed as a
  // bare 30. Floats print with six decimals.
  EXPECT_EQ(defaults.at("timeout"), "0s");
  EXPECT_EQ(defaults.at("scale"), "0.000000");
  // The hidden field is absent. The fields of the embedded Global record appear at the top level,
  // not under "global".
  EXPECT_FALSE(defaults.contains("secret"));
  EXPECT_FALSE(defaults.contains("global.checknewversion"));
  EXPECT_TRUE(defaults.contains("checknewversion"));

  // An invalid Value encodes to an empty list, not to an error.
  auto none = Encode(reflect::Value{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace config::flag
