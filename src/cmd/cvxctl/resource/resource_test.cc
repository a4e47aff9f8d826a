// The rows the resource listings print and the checks of `create
// credentials`, from answers of the control API built by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/cvxctl/resource/acme_certificate.h"
#include "cmd/cvxctl/resource/cells.h"
#include "cmd/cvxctl/resource/credentials.h"
#include "cmd/cvxctl/resource/node.h"
#include "cmd/cvxctl/resource/tls_cert.h"

namespace cvxctl::resource {
namespace {

// Each case pins which characters start a new capital: a space, hyphen or dot does, while an
// underscore or digit does not. Every other letter is lowered, so "READY" becomes "Ready" and
// "node2up" stays "Node2up".
TEST(CellsTest, TitleCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"ready", "Ready"},
      {"READY", "Ready"},
      {"down_state", "Down_state"},
      {"not-reachable", "Not-Reachable"},
      {"UNKNOWN state.now", "Unknown State.Now"},
      {"node2up", "Node2up"},
      {"2nd", "2nd"},
      {"", ""},
  };
  // The input is streamed into the failure message, so a failing row names its own case.
  for (const auto& [in, want] : cases) EXPECT_EQ(ToTitleCase(in), want) << in;
}

TEST(CellsTest, SANsAreCutOnlyInLongTextCells) {
  // 77 bytes is the cut-off. Text output without notrunc keeps the first 77 bytes and appends
  // "...", so the 78-byte s78 becomes 80 bytes. JSON and YAML output, or notrunc, leave it whole.
  const std::string s77(77, 'a');
  const std::string s78 = s77 + "b";
  struct Case {
    const char* name;
    std::string sans;
    const char* format;
    bool notrunc;
    std::string want;
  };
  const Case cases[] = {
      {"77 bytes stay whole", s77, "text", false, s77},
      {"78 bytes are cut", s78, "text", false, s77 + "..."},
      {"notrunc", s78, "text", true, s78},
      {"json", s78, "json", false, s78},
      {"yaml", s78, "yaml", false, s78},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownSANs(c.sans, c.format, c.notrunc), c.want) << c.name;
  }
}

::Node MakeNode(const char* id, const char* status, const char* ip, bool leader) {
  ::Node n;
  n.set_id(id);
  n.set_name(std::string("name-") + id);
  n.set_membership("ACCEPTED");
  n.set_status(status);
  n.set_availability("drain");
  n.set_role(leader ? "manager" : "worker");
  n.set_ip(ip);
  n.set_raft_reachability(leader ? "reachable" : "");
  n.set_is_leader(leader);
  return n;
}

TEST(NodesTest, Rows) {
  GetNodesResponse answer;
  *answer.add_nodes() = MakeNode("b", "READY", "10.0.0.2", false);
  *answer.add_nodes() = MakeNode("a", "not-reachable", "", true);

  // Rows come out in the answer's order ("b" before "a"), not sorted by ID. Without details, only
  // ID, Name, Status and Role are filled, and Status is title-cased.
  auto plain = ResolveNodes(answer, false);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].ID, "b");
  EXPECT_EQ(plain[0].Name, "name-b");
  EXPECT_EQ(plain[0].Status, "Ready");
  EXPECT_EQ(plain[0].Role, "worker");
  EXPECT_EQ(plain[1].Status, "Not-Reachable");
  // A leader's role gets " (Leader)" appended. The role itself is not title-cased, as "worker"
  // shows.
  EXPECT_EQ(plain[1].Role, "manager (Leader)");
  for (const NodeRow& row : plain) {
    // Joining the four fields checks that all of them are empty with one comparison.
    EXPECT_EQ(row.Membership + row.Availability + row.IP + row.Reachability, "") << row.ID;
  }

  // With details, Membership and Availability are title-cased too ("ACCEPTED" becomes "Accepted"),
  // the IP is copied as given, and an empty reachability stays empty.
  auto details = ResolveNodes(answer, true);
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0].Membership, "Accepted");
  EXPECT_EQ(details[0].Availability, "Drain");
  EXPECT_EQ(details[0].IP, "10.0.0.2");
  EXPECT_EQ(details[0].Reachability, "");
  EXPECT_EQ(details[1].IP, "");
  EXPECT_EQ(details[1].Reachability, "Reachable");
  EXPECT_EQ(details[1].Role, "manager (Leader)");
}

// The three certificates cover zero, one and three domains, to show how the domain list is split
// between CommonName and SANs.
TEST(TLSCertsTest, Rows) {
  GetTLSCertificatesResponse answer;
  auto* none = answer.add_certificates();
  none->set_id("no-domains");
  auto* one = answer.add_certificates();
  one->set_id("one");
  one->add_domains("a.example");
  one->set_not_after("2030-01-02T03:04:05Z");
  one->set_store("default");
  one->set_default_(true);
  auto* three = answer.add_certificates();
  three->set_id("three");
  for (const char* d : {"main.example", "b.example", "c.example"}) three->add_domains(d);

  // In text format these SANs are far below 77 bytes, so nothing is cut. The first domain becomes
  // CommonName and the rest are joined with commas without spaces.
  auto rows = ResolveTLSCerts(answer, "text", false);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].CommonName, "");
  EXPECT_EQ(rows[0].SANs, "");
  EXPECT_EQ(rows[1].CommonName, "a.example");
  EXPECT_EQ(rows[1].SANs, "");
  EXPECT_EQ(rows[1].NotAfter, "2030-01-02T03:04:05Z");
  EXPECT_EQ(rows[1].Store, "default");
  EXPECT_TRUE(rows[1].Default);
  EXPECT_EQ(rows[2].CommonName, "main.example");
  EXPECT_EQ(rows[2].SANs, "b.example,c.example");
  EXPECT_FALSE(rows[2].Default);
}

// The cn field fills CN. The SANs list always loses its first entry, so one name gives "" and
// {"a","b","c"} gives "b,c".
TEST(ACMECertsTest, TheFirstNameIsNeverShown) {
  GetACMECertificatesResponse answer;
  const std::vector<std::vector<const char*>> sans = {{}, {"only.example"}, {"a", "b", "c"}};
  for (const auto& names : sans) {
    auto* c = answer.add_certificates();
    c->set_id("id");
    c->set_cn("cn.example");
    c->set_not_after("2030-01-02T03:04:05Z");
    c->set_resolver_name("resolver");
    for (const char* n : names) c->add_sans(n);
  }
  // JSON format is used so that no SANs are cut.
  auto rows = ResolveACMECerts(answer, "json", false);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].SANS, "");
  EXPECT_EQ(rows[1].SANS, "");
  EXPECT_EQ(rows[2].SANS, "b,c");
  EXPECT_EQ(rows[2].CN, "cn.example");
  EXPECT_EQ(rows[2].NotAfter, "2030-01-02T03:04:05Z");
}

// The cases follow the check order. The kubernetes-and-swarm clash is reported before any missing
// field, on-premise alone does not count as a platform, and the config path is checked before the
// namespace.
TEST(CredentialsTest, Validate) {
  auto kubernetes = [](std::string path, std::string ns) {
    return reflect::Ref<cmd::KubernetesFlags>::Make({path, ns, 0});
  };
  // The default port 55055 is in range, so only the hosts field can make these cases fail.
  auto swarm = [](std::string hosts, reflect::Int port = 55055) {
    return reflect::Ref<cmd::SwarmFlags>::Make({hosts, port});
  };
  auto onpremise = [](reflect::Int port) {
    return reflect::Ref<cmd::OnPremiseFlags>::Make({"", port});
  };
  struct Case {
    const char* name;
    GenCredentialsConfig config;
    const char* want;  // empty: valid
  };
  // Both ends of 0..65535 are inclusive: 65536 and -1 are rejected, while 65535 is accepted.
  const Case cases[] = {
      {"kubernetes and swarm",
       {.Kubernetes = kubernetes("", ""), .Swarm = swarm("")},
       "swarm and kubernetes cannot be selected at the same time"},
      {"no platform", {}, "at least one platform must be configured"},
      {"on-premise alone",
       {.OnPremise = onpremise(55055)},
       "at least one platform must be configured"},
      {"kube config path first",
       {.Kubernetes = kubernetes("", "")},
       "missing a kubernetes config path"},
      {"namespace", {.Kubernetes = kubernetes("kube.yaml", "")}, "missing a kubernetes namespace"},
      {"swarm hosts", {.Swarm = swarm("")}, "missing swarm API hosts"},
      {"port too large",
       {.Swarm = swarm("h", 65536)},
       "invalid swarm port 65536: it must be between 0 and 65535"},
      {"negative on-premise port",
       {.Swarm = swarm("h"), .OnPremise = onpremise(-1)},
       "invalid on-premise port -1: it must be between 0 and 65535"},
      {"kubernetes", {.Kubernetes = kubernetes("kube.yaml", "corvanix")}, ""},
      {"swarm and on-premise", {.Swarm = swarm("h"), .OnPremise = onpremise(65535)}, ""},
  };
  for (const Case& c : cases) {
    // ErrorText gives an empty string for a success, which matches the empty want of the valid
    // cases.
    EXPECT_EQ(base::ErrorText(c.config.Validate()), c.want) << c.name;
  }
}

// Hosts are split on commas with no trimming and no dropping of empties: "a, b,," becomes {"a","
// b","",""}, and an empty on-premise string becomes {""}.
TEST(CredentialsTest, ProfileKeepsHostsAsWritten) {
  GenCredentialsConfig config;
  config.Swarm = reflect::Ref<cmd::SwarmFlags>::Make({"a, b,,", 1234});
  config.OnPremise = reflect::Ref<cmd::OnPremiseFlags>::Make({"", 55055});
  CreateCredentialsResponse issued;
  issued.set_ca("CA");
  issued.set_cert("CERT");
  issued.set_key("KEY");

  client::ClusterProfile p = BuildCredentialsProfile(config, "prod", issued);
  EXPECT_EQ(p.ClusterName, "prod");
  ASSERT_TRUE(p.TLS);
  // TLSProfile takes cert, key and CA in that order, which is not the order the answer's setters
  // were called in.
  EXPECT_EQ(*p.TLS, (client::TLSProfile{"CERT", "KEY", "CA"}));
  // With no Kubernetes flags set, the profile gets no Kubernetes section.
  EXPECT_FALSE(p.Kubernetes);
  ASSERT_TRUE(p.Swarm);
  EXPECT_EQ(*p.Swarm, (client::SwarmProfile{{"a", " b", "", ""}, 1234}));
  ASSERT_TRUE(p.OnPremise);
  EXPECT_EQ(*p.OnPremise, (client::OnPremiseProfile{{""}, 55055}));
}

}  // namespace
}  // namespace cvxctl::resource
