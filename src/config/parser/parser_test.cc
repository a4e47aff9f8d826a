/*
 * Tests the decoding path end to end through Decode, and the typing and filling passes directly.
 * Each table case decodes into a fresh record and builds its expected record from a second fresh
 * one, then compares the two whole records, so a stray write to any field also fails. Fields that
 * the labels never name show what the record's defaults gave.
 */
#include "config/parser/parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "config/parser/filler.h"
#include "config/parser/labels.h"
#include "config/parser/metadata.h"
#include "config/parser/test_records.h"

namespace config::test {

// A record with a field type the parser refuses.
struct Matrix {
  // A list of lists, which IsSupportedType refuses because the element is itself a list.
  std::vector<std::vector<std::string>> Rows;
};
CVX_REFLECT(Matrix, "test.Matrix") {
  r.Field("Rows", &Matrix::Rows);
}

}  // namespace config::test

namespace config::parser {
namespace {

using namespace std::chrono_literals;
using test::Proxy;
using test::SetupConfig;

// Nanoseconds per second, the unit in which the expected records hold reflect::Duration values.
constexpr std::int64_t kSecond = 1'000'000'000;

// Builds an expected KubernetesConfig; the cases that rely on defaults pass "corvanix", the
// namespace a newly created section receives.
test::KubernetesConfig Kube(std::string ns, reflect::Int port = 0, std::string config = "") {
  return {.KubeConfig = std::move(config), .Namespace = std::move(ns), .ForwardedPort = port};
}

TEST(DecodeTest, FillsTheSetupRecord) {
  struct Case {
    const char* name;
    Labels labels;
    std::function<void(SetupConfig&)> want;  // applied to a fresh record
  };
  // Case twins: "corvane.Cluster" sorts before "corvane.cluster", both keys reach the same node,
  // and the later value "lower" is the one written. A section given "", "true" or "TRUE" is
  // created with its defaults, for example Port 55055 for swarm; any other value disables it.
  const Case cases[] = {
      {"no labels write nothing", {}, [](SetupConfig&) {}},
      {"texts and booleans",
       {{"corvane.cluster", "prod"}, {"corvane.force", "true"}, {"corvane.output", "/b.zip"}},
       [](SetupConfig& s) {
         s.Cluster = "prod";
         s.Force = true;
         s.Output = "/b.zip";
       }},
      {"names match without case",
       {{"corvane.CLUSTER", "prod"}, {"corvane.Kubernetes.NameSpace", "ns"}},
       [](SetupConfig& s) {
         s.Cluster = "prod";
         // NameSpace matched Namespace without case and overwrote the default namespace.
         s.Kubernetes = reflect::Ref<test::KubernetesConfig>::Make(Kube("ns"));
       }},
      {"case twins: the lower-case key sorts last and wins",
       {{"corvane.Cluster", "upper"}, {"corvane.cluster", "lower"}},
       [](SetupConfig& s) { s.Cluster = "lower"; }},
      {"a bare section is created with its defaults",
       {{"corvane.kubernetes", "true"}},
       [](SetupConfig& s) {
         // The namespace "corvanix" comes from the section's defaults, not from a label.
         s.Kubernetes = reflect::Ref<test::KubernetesConfig>::Make(Kube("corvanix"));
       }},
      {"an empty value creates the section too",
       {{"corvane.swarm", ""}},
       [](SetupConfig& s) { s.Swarm = reflect::Ref<test::SwarmConfig>::Make({.Port = 55055}); }},
      {"TRUE in any case creates the section",
       {{"corvane.swarm", "TRUE"}},
       [](SetupConfig& s) { s.Swarm = reflect::Ref<test::SwarmConfig>::Make({.Port = 55055}); }},
      {"a field below a section gets the defaults first",
       {{"corvane.kubernetes.forwardedport", "8080"}},
       [](SetupConfig& s) {
         // The port is written after the defaults are applied, so the default namespace stays.
         s.Kubernetes = reflect::Ref<test::KubernetesConfig>::Make(Kube("corvanix", 8080));
       }},
      {"false disables a section even with fields below it",
       {{"corvane.kubernetes", "False"}, {"corvane.kubernetes.namespace", "ns"}},
       [](SetupConfig&) {}},
      {"any other text disables it too", {{"corvane.swarm", "no"}}, [](SetupConfig&) {}},
      {"a list of texts is split at commas and trimmed",
       {{"corvane.onpremise.hosts", "a, b,c"}},
       [](SetupConfig& s) {
         // Spaces around the commas are trimmed, and Port 55055 is the section's default.
         s.OnPremise =
             reflect::Ref<test::OnPremiseConfig>::Make({.Hosts = {"a", "b", "c"}, .Port = 55055});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetupConfig got, want;
    c.want(want);
    // Uses the record overload, which wraps `got` in a view.
    auto r = Decode(c.labels, got, "corvane");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(got, want);
  }
}

TEST(DecodeTest, DisabledSectionKeepsWhatTheRecordHeld) {
  SetupConfig s;
  s.Kubernetes.emplace().Namespace = "kept";
  // The "false" section node has a child, yet being Disabled makes Fill skip both it and its
  // child, so the section that existed beforehand is neither reset nor removed.
  ASSERT_TRUE(Decode({{"corvane.kubernetes", "false"}, {"corvane.kubernetes.namespace", "x"}}, s,
                     "corvane"));
  ASSERT_TRUE(s.Kubernetes);
  EXPECT_EQ(s.Kubernetes->Namespace, "kept");
}

TEST(DecodeTest, FillsEveryShape) {
  struct Case {
    const char* name;
    Labels labels;
    std::function<void(Proxy&)> want;
    // Applied only to the decoded record, to set values that the labels then change or keep.
    std::function<void(Proxy&)> before = [](Proxy&) {};
  };
  const auto server = [](std::string url) {
    // Weight 1 is what an element gets from its defaults when its labels leave the weight out.
    return test::Server{.URL = std::move(url), .Weight = 1};
  };
  // Map entries get their defaults before their fields, and "server" fills Servers through its
  // alias as a one-element list. The embedded record's field is found because the typing pass
  // searches embedded records, and "1" parses as true.
  const Case cases[] = {
      {"map of records: each entry gets its defaults, then its fields",
       {{"corvane.services.web.server.url", "http://127.0.0.1:8001"},
        {"corvane.services.api.sticky", "false"}},
       [&](Proxy& p) {
         p.Services["api"] = {.Sticky = false};
         // Sticky true is the entry's default, since no label names it for "web".
         p.Services["web"] = {.Servers = {server("http://127.0.0.1:8001")}, .Sticky = true};
       }},
      {"section inside a map entry",
       {{"corvane.services.web.healthcheck.path", "/ping"}},
       [](Proxy& p) {
         // The 30-second value is the health check's default; only the path came from a label.
         p.Services["web"] = {
             .HealthCheck = reflect::Ref<test::HealthCheckConfig>::Make({"/ping", {30 * kSecond}}),
             .Sticky = true};
       }},
      {"map keys keep the source's spelling",
       {{"corvane.labels.Team", "edge"}, {"corvane.Labels.zone", "eu"}},
       [](Proxy& p) {
         // "Labels.zone" and "labels.Team" meet in one node whose spelling does not matter for the
         // field, while the map keys keep their own spelling.
         p.Labels = {{"Team", "edge"}, {"zone", "eu"}};
       }},
      {"list elements in byte-wise key order, each with defaults",
       {{"corvane.mirrors[0].url", "a"},
        {"corvane.mirrors[1].url", "b"},
        {"corvane.mirrors[10].url", "k"},
        {"corvane.mirrors[2].weight", "5"}},
       [&](Proxy& p) {
         // Elements are appended in node order [0], [10], [1], [2], not by index: "k" lands
         // second, and [2] has only its weight, with an empty URL.
         p.Mirrors = {server("a"), server("k"), server("b"), {.Weight = 5}};
       }},
      {"list of references",
       {{"corvane.backups[0].url", "x"}},
       [&](Proxy& p) { p.Backups = {reflect::Ref<test::Server>::Make(server("x"))}; }},
      {"durations: bare numbers are seconds for the proxy's, nanoseconds for the standard one",
       {{"corvane.grace", "10"}, {"corvane.timeout", "10"}},
       [](Proxy& p) {
         // "10" means seconds for reflect::Duration, that is, 10 × 1e9 nanoseconds.
         p.Grace = {10 * kSecond};
         // The same "10" means nanoseconds for the standard duration.
         p.Timeout = 10ns;
       }},
      {"durations accept duration texts",
       {{"corvane.grace", "1m30s"}, {"corvane.timeout", "10s"}},
       [](Proxy& p) {
         // "1m30s" is 90 seconds.
         p.Grace = {90 * kSecond};
         p.Timeout = 10s;
       }},
      {"lists of numbers and durations",
       {{"corvane.ports", "80, 443"}, {"corvane.delays", "1s, 10"}},
       [](Proxy& p) {
         p.Ports = {80, 443};
         // Each list element is parsed on its own: "1s" as duration text and "10" as nanoseconds.
         p.Delays = {1s, 10ns};
       }},
      {"a list given again is replaced",
       {{"corvane.tags", "c"}},
       [](Proxy& p) { p.Tags = {"c"}; },
       [](Proxy& p) {
         // Set before decoding; the label replaces the list rather than appending to it.
         p.Tags = {"a", "b"};
       }},
      {"an empty value leaves a list as it was",
       {{"corvane.tags", ""}},
       [](Proxy& p) {
         p.Tags = {"a", "b"};
       },
       [](Proxy& p) {
         // An empty value writes nothing, so the list set beforehand survives.
         p.Tags = {"a", "b"};
       }},
      {"numbers of several widths",
       {{"corvane.ratio", "0.5"},
        {"corvane.scale", "-1.25"},
        {"corvane.level", "-128"},
        {"corvane.port", "65535"}},
       [](Proxy& p) {
         p.Ratio = 0.5;
         p.Scale = -1.25f;
         // -128 is accepted here, while "200" is refused as out of range in ReportsTheFirstError.
         p.Level = -128;
         p.Port = 65535;
       }},
      {"fields of an embedded record are the record's own",
       {{"corvane.checknewversion", "1"}},
       [](Proxy& p) { p.Global.CheckNewVersion = true; }},
      {"a section without allowEmpty is created by its fields",
       {{"corvane.log.level", "debug"}},
       [](Proxy& p) { p.Log = reflect::Ref<test::LogConfig>::Make({"debug"}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Proxy got, want;
    c.before(got);
    c.want(want);
    auto r = Decode(c.labels, got, "corvane");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(got, want);
  }
}

TEST(DecodeTest, ReportsTheFirstError) {
  enum Record { kSetup, kProxy };
  struct Case {
    const char* name;
    Record record;
    Labels labels;
    const char* want;
  };
  // Each case fails at a single node. A misspelled name keeps its spelling in the message, and a
  // sub-key of a text field fails typing, as do a map or an allowEmpty-less section named alone.
  // Bad booleans, numbers and durations fail while filling, with the parser's own message, and
  // "80,x" fails at its second element. "server" alone passes typing as a list without children
  // and then fails in Fill.
  const Case cases[] = {
      {"unknown name, spelled as given",
       kSetup,
       {{"corvane.Clusters", "x"}},
       "field not found, node: Clusters"},
      {"unknown name in a section",
       kSetup,
       {{"corvane.kubernetes.NameSpaces", "x"}},
       "field not found, node: NameSpaces"},
      {"below a text field",
       kSetup,
       {{"corvane.cluster.name", "x"}},
       "invalid node cluster: string"},
      {"a map named alone",
       kProxy,
       {{"corvane.services", "x"}},
       "services cannot be a standalone element (type map)"},
      {"a section without allowEmpty named alone",
       kProxy,
       {{"corvane.log", "true"}},
       "log cannot be a standalone element (type section)"},
      {"boolean",
       kProxy,
       {{"corvane.checknewversion", "yes"}},
       R"(strconv.ParseBool: parsing "yes": invalid syntax)"},
      {"integer",
       kProxy,
       {{"corvane.mirrors[0].weight", "x"}},
       R"(strconv.ParseInt: parsing "x": invalid syntax)"},
      {"integer too large for its width",
       kProxy,
       {{"corvane.level", "200"}},
       R"(strconv.ParseInt: parsing "200": value out of range)"},
      {"unsigned",
       kProxy,
       {{"corvane.port", "-1"}},
       R"(strconv.ParseUint: parsing "-1": invalid syntax)"},
      {"floating point",
       kProxy,
       {{"corvane.ratio", "half"}},
       R"(strconv.ParseFloat: parsing "half": invalid syntax)"},
      {"duration", kProxy, {{"corvane.grace", "soon"}}, R"(time: invalid duration "soon")"},
      {"list element",
       kProxy,
       {{"corvane.ports", "80,x"}},
       R"(strconv.ParseInt: parsing "x": invalid syntax)"},
      {"a one-record list named alone",
       kProxy,
       {{"corvane.services.web.server", "x"}},
       "invalid slice: node server"},
      {"unknown field in a list element",
       kProxy,
       {{"corvane.mirrors[0].nope", "x"}},
       "field not found, node: nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Proxy proxy;
    SetupConfig s;
    // The enum picks the record type the labels are decoded into.
    auto r =
        c.record == kSetup ? Decode(c.labels, s, "corvane") : Decode(c.labels, proxy, "corvane");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
  }

  test::Matrix m;
  // Matrix fails in the typing pass, and the message names the type as the reflection layer spells
  // it.
  auto r = Decode({{"corvane.rows", "x"}}, m, "corvane");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unsupported slice type: [][]string");
}

TEST(DecodeTest, FailedFillKeepsEarlierFields) {
  SetupConfig s;
  // Keys are filled in sorted order, so "cluster" is written before "kubernetes.forwardedport"
  // fails to parse, and the pass does not undo that write.
  auto r = Decode({{"corvane.cluster", "prod"}, {"corvane.kubernetes.forwardedport", "x"}}, s,
                  "corvane");
  ASSERT_FALSE(r);
  EXPECT_EQ(s.Cluster, "prod");
}

TEST(AddMetadataTest, TypesNodesAgainstFields) {
  // The keys sort as "Kubernetes", "cluster", "kubernetes.NAMESPACE", so Children[0] is the
  // section and Children[1] is the cluster field.
  auto root = DecodeToNode({{"corvane.Kubernetes", "false"},
                            {"corvane.kubernetes.NAMESPACE", "x"},
                            {"corvane.cluster", "c"}},
                           "corvane");
  ASSERT_TRUE(root && *root);
  SetupConfig s;
  ASSERT_TRUE(AddMetadata(reflect::ValueOf(s), &**root, {.tag_name = kTagLabel}));
  const Node& n = **root;
  // The root is typed as a reference to the record.
  EXPECT_EQ(n.Kind, reflect::Kind::kPtr);
  const Node& kube = n.Children[0];
  EXPECT_EQ(kube.FieldName, "Kubernetes");
  EXPECT_EQ(kube.Kind, reflect::Kind::kPtr);
  // The section has the value "false", and its field is annotated allowEmpty under "label".
  EXPECT_TRUE(kube.Disabled);
  // Tag views the whole annotation text, not only the asked key.
  EXPECT_EQ(kube.Tag,
            R"(description:"Kubernetes configuration" label:"allowEmpty" file:"allowEmpty")");
  EXPECT_EQ(kube.Children[0].FieldName, "Namespace");
  EXPECT_EQ(kube.Children[0].Kind, reflect::Kind::kString);
  // Only sections can be disabled; a text field with a value is not.
  EXPECT_FALSE(n.Children[1].Disabled);

  // Whether a section may stand alone depends on the annotation asked for.
  auto alone = DecodeToNode({{"corvane.kubernetes", ""}, {"corvane.swarm", ""}}, "corvane");
  // Under "file", kubernetes still allows being empty but swarm does not, so swarm named alone
  // fails.
  EXPECT_EQ(AddMetadata(reflect::ValueOf(s), &**alone, {.tag_name = kTagFile}).error().message(),
            "swarm cannot be a standalone element (type section)");
}

TEST(AddMetadataTest, GuardsAndFillGuards) {
  SetupConfig s;
  EXPECT_TRUE(AddMetadata(reflect::ValueOf(s), nullptr, {}));
  Node lone{.Name = "corvane", .Value = "x"};
  EXPECT_EQ(AddMetadata(reflect::ValueOf(s), &lone, {}).error().message(),
            "invalid node corvane: no child");
  Node root{.Name = "corvane", .Children = {Node{.Name = "cluster", .Value = "c"}}};
  // The root has children, so the checks reach the missing record.
  EXPECT_EQ(AddMetadata(reflect::Value{}, &root, {}).error().message(), "nil structure");

  // AddMetadata failed before typing the root, so Fill sees it untyped.
  EXPECT_EQ(Fill(reflect::ValueOf(s), &root, {}).error().message(), "missing node type: corvane");
  // An invalid record or a null root lets Fill succeed without work.
  EXPECT_TRUE(Fill(reflect::Value{}, &root, {}));
  EXPECT_TRUE(Fill(reflect::ValueOf(s), nullptr, {}));
  // None of these calls wrote into the record.
  EXPECT_EQ(s, SetupConfig{});
}

}  // namespace
}  // namespace config::parser
