// The mesh DNS client against the fake API server.
#include "meshdns/dns.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "gofmt/format.h"
#include "kube/status.h"
#include "kube/testing/fake_apiserver.h"

namespace meshdns {
namespace {

using kube::Json;
using kube::testing::FakeApiServer;

// A Deployment named `name` in `ns` running `image` as container "coredns"
// (or "kubedns") and mounting the ConfigMaps `mounts` (name, optional).
Json Deployment(const std::string& ns, const std::string& name, const std::string& image,
                std::vector<std::pair<std::string, bool>> mounts) {
  // Each mount becomes a volume whose configMap source names the ConfigMap; "optional" is written
  // only when true, so DeploymentConfigMap reads an absent flag as false and will not create that
  // ConfigMap.
  Json volumes = Json::array();
  for (const auto& [cm, optional] : mounts) {
    Json source = {{"name", cm}};
    if (optional) source["optional"] = true;
    volumes.push_back({{"name", cm + "-volume"}, {"configMap", source}});
  }
  // The "sidecar" container comes before "coredns" on purpose: ImageTag skips every container not
  // named "coredns", so the sidecar's "other:9.9" never decides the version.
  return {{"apiVersion", "apps/v1"},
          {"kind", "Deployment"},
          {"metadata", {{"name", name}, {"namespace", ns}}},
          {"spec",
           {{"replicas", 2},
            {"template",
             {{"metadata", {{"labels", {{"k8s-app", name}}}}},
              {"spec",
               {{"containers",
                 {{{"name", "sidecar"}, {"image", "other:9.9"}},
                  {{"name", "coredns"}, {"image", image}}}},
                {"volumes", volumes}}}}}}}};
}

// A ConfigMap with `data` stored as given, which may include a Corefile, stub domains or a
// "vessa.server" entry.
Json ConfigMap(const std::string& ns, const std::string& name, Json data) {
  return {{"apiVersion", "v1"},
          {"kind", "ConfigMap"},
          {"metadata", {{"name", name}, {"namespace", ns}}},
          {"data", std::move(data)}};
}

// An empty `ip` is stored as is, which is how a test builds a Service that MeshServiceIP rejects
// as having no clusterip.
Json Service(const std::string& ns, const std::string& name, const std::string& ip) {
  return {{"apiVersion", "v1"},
          {"kind", "Service"},
          {"metadata", {{"name", name}, {"namespace", ns}}},
          {"spec", {{"clusterIP", ip}}}};
}

// A Corefile without the begin marker, so the first CoreDNS patch appends the block and a later
// run finds the marker and leaves it alone.
const char* kCorefile = ".:53 {\n    errors\n}\n";

// Every SetUp starts a new fake server and a new client and replaces both fields, which is why the
// table-driven tests call SetUp again for each case: objects and recorded requests from one case
// cannot reach the next.
struct DNSTest : ::testing::Test {
  void SetUp() override {
    auto certs = kube::testing::Certs::Generate();
    ASSERT_TRUE(certs);
    auto s = FakeApiServer::Start({.cert_pem = certs->server_cert, .key_pem = certs->server_key});
    ASSERT_TRUE(s);
    server = std::move(*s);
    kube::RestConfig rc;
    rc.server = server->url();
    rc.ca_pem = certs->ca;
    auto c = kube::Client::New(rc);
    ASSERT_TRUE(c);
    client = *c;
  }
  // A 1 ms retry interval keeps the 13 looks for the mesh service short; a test that needs the
  // real 10 s wait builds its Client directly.
  Client DNS(base::Context ctx = base::Context::Background()) {
    Client dns(client, ctx, &log);
    dns.SetRetryInterval(std::chrono::milliseconds(1));
    return dns;
  }
  std::string Annotation(const std::string& ns, const std::string& name) {
    auto d = server->Get("Deployment", ns, name);
    if (!d) return "<none>";
    const Json& meta = (*d)["spec"]["template"]["metadata"];
    if (!meta.contains("annotations")) return "<none>";
    return meta["annotations"].value(kRestartAnnotation, "<none>");
  }
  // Counts recorded requests whose method and target both match exactly; each bool adds 0 or 1.
  int Count(const std::string& method, const std::string& target) {
    int n = 0;
    for (const auto& r : server->Requests()) n += r.method == method && r.target == target;
    return n;
  }

  std::unique_ptr<FakeApiServer> server;
  std::shared_ptr<kube::Client> client;
  // The Logger writes here at debug level, so tests can compare the whole log text, debug lines
  // included.
  std::ostringstream logged;
  Logger log{logged, Level::kDebug};
};

// The layout NewUUID produces: the third group starts with 4 because of (b[6] & 0x0f) | 0x40, and
// the fourth starts with 8, 9, a or b because of (b[8] & 0x3f) | 0x80.
const std::regex kUUID("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(MeshServerBlock, ExactText) {
  // The format begins with a newline, and only the answer line uses the escaped domain, so
  // "cluster.local" appears there as "cluster\\.local".
  EXPECT_EQ(
      MeshServerBlock("cluster.local", "corvanix", /*upstream=*/true),
      "\n#### Begin Vessa Block\n"
      "vessa:53 {\n"
      "    errors\n"
      "    rewrite continue {\n"
      "        name regex ([a-zA-Z0-9-_]*)\\.([a-zv0-9-_]*)\\.vessa "
      "corvanix-{1}-7665737361-{2}.corvanix.svc.cluster.local\n"
      "        answer name corvanix-([a-zA-Z0-9-_]*)-7665737361-([a-zA-Z0-9-_]*)\\.corvanix\\."
      "svc\\.cluster\\.local {1}.{2}.vessa\n"
      "    }\n"
      "    kubernetes cluster.local in-addr.arpa ip6.arpa {\n"
      "        pods insecure\n"
      "        upstream\n"
      "        fallthrough in-addr.arpa ip6.arpa\n"
      "    }\n"
      "    forward . /etc/resolv.conf\n"
      "    cache 30\n"
      "    loop\n"
      "    reload\n"
      "    loadbalance\n"
      "}\n"
      "#### End Vessa Block\n");
  // Without the option, only its line is gone.
  std::string without = MeshServerBlock("cluster.local", "corvanix", true);
  // "        upstream\n" is 8 spaces, 8 letters and a newline, so 17 characters are erased.
  without.erase(without.find("        upstream\n"), 17);
  EXPECT_EQ(MeshServerBlock("cluster.local", "corvanix", false), without);
}

// Tag 1.6.7 has minor 6, which is inside 3..12 and below 7, so CoreDNS is chosen and its block
// carries `upstream`.
TEST_F(DNSTest, CoreDNSPatchedAndRestarted) {
  server->Put(
      Deployment("kube-system", "coredns", "registry.example/coredns:1.6.7", {{"coredns", false}}));
  server->Put(ConfigMap("kube-system", "coredns", {{"Corefile", kCorefile}}));
  auto dns = DNS();
  ASSERT_TRUE(dns.ConfigureDNS("cluster.local", "corvanix"));
  EXPECT_EQ(server->Get("ConfigMap", "kube-system", "coredns")->at("data").at("Corefile"),
            kCorefile + MeshServerBlock("cluster.local", "corvanix", true));
  EXPECT_TRUE(std::regex_match(Annotation("kube-system", "coredns"), kUUID));
  // The info lines come from CheckDNSProvider, the debug lines from ConfigureCoreDNS, and the last
  // from Restart, which quotes the name with %q.
  EXPECT_EQ(logged.str(),
            "level=info msg=\"Checking DNS provider\"\n"
            "level=info msg=\"Checking CoreDNS\"\n"
            "level=info msg=\"CoreDNS match\"\n"
            "level=debug msg=\"Patching CoreDNS\"\n"
            "level=debug msg=\"Patching CoreDNS ConfigMap\"\n"
            "level=info msg=\"Restarting \\\"coredns\\\" pods\"\n");

  // A second run keeps one block and restarts again.
  const std::string first = Annotation("kube-system", "coredns");
  // On this run the Corefile already holds kBeginMarker, so nothing is appended, but Restart still
  // writes a new UUID, which is why the annotation changes.
  ASSERT_TRUE(dns.ConfigureDNS("cluster.local", "corvanix"));
  EXPECT_EQ(server->Get("ConfigMap", "kube-system", "coredns")->at("data").at("Corefile"),
            kCorefile + MeshServerBlock("cluster.local", "corvanix", true));
  EXPECT_NE(Annotation("kube-system", "coredns"), first);
}

// Tag 1.7.0 gets the block without `upstream`. Because "coredns-custom" is mounted and exists, its
// "vessa.server" value is overwritten, and the Corefile is not touched.
TEST_F(DNSTest, CoreDNSCustomPreferred) {
  server->Put(Deployment("kube-system", "coredns", "coredns:1.7.0",
                         {{"coredns", false}, {"coredns-custom", true}}));
  server->Put(ConfigMap("kube-system", "coredns", {{"Corefile", kCorefile}}));
  server->Put(ConfigMap("kube-system", "coredns-custom", {{"vessa.server", "old"}}));
  ASSERT_TRUE(DNS().ConfigureDNS("k8s.test", "mesh"));
  EXPECT_EQ(server->Get("ConfigMap", "kube-system", "coredns-custom")->at("data"),
            Json({{"vessa.server", MeshServerBlock("k8s.test", "mesh", false)}}));
  EXPECT_EQ(server->Get("ConfigMap", "kube-system", "coredns")->at("data").at("Corefile"),
            kCorefile);
}

TEST_F(DNSTest, CheckDNSProvider) {
  struct Case {
    const char* name;
    std::vector<Json> objects;
    std::string error;  // empty: succeeds with `provider`
    Provider provider;
  };
  // With an unsupported CoreDNS, CheckDNSProvider returns its error before it ever looks for
  // kube-dns. A tagless image has no ':', so the whole text "coredns" is taken as the version and
  // fails to parse.
  const Case cases[] = {
      {"supported CoreDNS",
       {Deployment("kube-system", "coredns", "coredns:1.6.7", {})},
       "",
       Provider::kCoreDNS},
      {"unsupported CoreDNS wins over KubeDNS",
       {Deployment("kube-system", "coredns", "coredns:1.13.0", {}),
        Deployment("kube-system", "kube-dns", "kubedns:1", {})},
       "unsupported CoreDNS version \"1.13.0\", (supported versions are: "
       "1.3,1.4,1.5,1.6,1.7,1.8,1.9,1.10,1.11,1.12)",
       Provider::kUnknown},
      {"image without a tag",
       {Deployment("kube-system", "coredns", "coredns", {})},
       "unsupported CoreDNS version \"coredns\", (supported versions are: "
       "1.3,1.4,1.5,1.6,1.7,1.8,1.9,1.10,1.11,1.12)",
       Provider::kUnknown},
      {"KubeDNS", {Deployment("kube-system", "kube-dns", "kubedns:1", {})}, "", Provider::kKubeDNS},
      {"nothing",
       {},
       "no supported DNS service available for installing vessa",
       Provider::kUnknown},
  };
  for (const Case& c : cases) {
    // Starts a clean server for each case, because objects Put for one case would otherwise change
    // the provider chosen for the next.
    SetUp();
    for (const Json& o : c.objects) server->Put(o);
    auto got = DNS().CheckDNSProvider();
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(*got, c.provider) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    }
  }
  SetUp();
  // A 403 is not NotFound, so CheckDNSProvider returns it wrapped with %w, and IsForbidden still
  // sees the cause through the wrap.
  server->FailNext("GET", "/apis/apps/v1/namespaces/kube-system/deployments/coredns", 403,
                   "Forbidden", "forbidden");
  auto denied = DNS().CheckDNSProvider();
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message(),
            "unable to get CoreDNS deployment in namespace \"kube-system\": forbidden");
  EXPECT_TRUE(kube::IsForbidden(denied.error()));
}

// The image tag is read as a version and compared as numbers: the block
// carries `upstream` only below 1.7 (a Corefile holding it fails to load
// from 1.7 on), and 1.3 to 1.12 are patched.
TEST_F(DNSTest, CoreDNSVersions) {
  // The Corefile split at newlines. kCorefile ends with "}\n" and the block starts with "\n",
  // which produces the empty line before the begin marker.
  const std::vector<std::string> head = {
      ".:53 {",
      "    errors",
      "}",
      "",
      "#### Begin Vessa Block",
      "vessa:53 {",
      "    errors",
      "    rewrite continue {",
      "        name regex ([a-zA-Z0-9-_]*)\\.([a-zv0-9-_]*)\\.vessa "
      "corvanix-{1}-7665737361-{2}.corvanix.svc.cluster.local",
      "        answer name corvanix-([a-zA-Z0-9-_]*)-7665737361-([a-zA-Z0-9-_]*)\\.corvanix\\."
      "svc\\.cluster\\.local {1}.{2}.vessa",
      "    }",
      "    kubernetes cluster.local in-addr.arpa ip6.arpa {",
      "        pods insecure"};
  // The block ends with a newline after the end marker, so splitting gives a last empty element.
  const std::vector<std::string> tail = {"        fallthrough in-addr.arpa ip6.arpa",
                                         "    }",
                                         "    forward . /etc/resolv.conf",
                                         "    cache 30",
                                         "    loop",
                                         "    reload",
                                         "    loadbalance",
                                         "}",
                                         "#### End Vessa Block",
                                         ""};
  // The %q is filled with the tag as ImageTag read it, including any "v" prefix.
  const std::string refused =
      "unable to configure DNS: error during cluster check: unsupported CoreDNS version %q, "
      "(supported versions are: 1.3,1.4,1.5,1.6,1.7,1.8,1.9,1.10,1.11,1.12)";
  struct Case {
    const char* image;
    const char* want;  // "upstream", "plain", or the version named by the refusal
  } cases[] = {
      {"coredns:1.6.7", "upstream"},
      {"registry.k8s.io/coredns/coredns:v1.3.1", "upstream"},
      {"coredns/coredns:v1.7.0", "plain"},
      {"registry.k8s.io/coredns/coredns:v1.11.1", "plain"},
      {"registry.k8s.io/coredns/coredns:v1.11.3", "plain"},
      {"coredns:1.12.0", "plain"},
      {"coredns:1.8.0-eksbuild.1", "plain"},
      {"coredns:1.13.0", "1.13.0"},
      {"coredns:1.2.6", "1.2.6"},
      {"coredns:v2.3.0", "v2.3.0"},
      {"coredns:latest", "latest"},
      {"coredns@sha256:0123456789abcdef", "0123456789abcdef"},
      {"coredns:1.11.3.1", "1.11.3.1"},
      {"coredns:1.x", "1.x"},
  };
  for (const auto& c : cases) {
    SetUp();
    server->Put(Deployment("kube-system", "coredns", c.image, {{"coredns", false}}));
    server->Put(ConfigMap("kube-system", "coredns", {{"Corefile", kCorefile}}));
    auto done = DNS().ConfigureDNS("cluster.local", "corvanix");
    const std::string want = c.want;
    // A refusal comes from the provider check, before any patch, so no PUT to the coredns
    // ConfigMap may have been sent.
    if (want != "upstream" && want != "plain") {
      ASSERT_FALSE(done) << c.image;
      EXPECT_EQ("unable to configure DNS: " + done.error().message(), gofmt::Sprintf(refused, want))
          << c.image;
      EXPECT_EQ(Count("PUT", "/api/v1/namespaces/kube-system/configmaps/coredns"), 0) << c.image;
      continue;
    }
    ASSERT_TRUE(done) << c.image << ": " << done.error().message();
    std::string sent;
    // Reads the Corefile from the last PUT body rather than the stored object, so the test checks
    // exactly what the client sent.
    for (const auto& r : server->Requests()) {
      if (r.method == "PUT" && r.target == "/api/v1/namespaces/kube-system/configmaps/coredns")
        sent = Json::parse(r.body)["data"]["Corefile"];
    }
    std::vector<std::string> lines;
    // When no newline remains, substr takes the rest of the text and the loop stops, so a trailing
    // newline adds a final empty line.
    for (std::size_t at = 0;;) {
      const auto nl = sent.find('\n', at);
      lines.push_back(sent.substr(at, nl - at));
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    std::vector<std::string> expected = head;
    if (want == "upstream") expected.push_back("        upstream");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(lines, expected) << c.image;
  }
}

// The kube-dns ConfigMap is mounted as optional but already exists, so it is read, not created.
// The mesh CoreDNS runs 1.6.2, so its Corefile block carries `upstream`, and both Deployments are
// restarted.
TEST_F(DNSTest, KubeDNSStubDomainAndMeshCoreDNS) {
  server->Put(Deployment("kube-system", "kube-dns", "kubedns:1", {{"kube-dns", true}}));
  server->Put(ConfigMap(
      "kube-system", "kube-dns",
      {{"stubDomains", R"({"zeta.example": ["10.9.9.9"], "acme.example": ["1.2.3.4"]})"}}));
  server->Put(Service("corvanix", "coredns", "10.0.0.10"));
  server->Put(Deployment("corvanix", "coredns", "coredns:1.6.2", {{"coredns", false}}));
  server->Put(ConfigMap("corvanix", "coredns", {{"Corefile", kCorefile}}));
  ASSERT_TRUE(DNS().ConfigureDNS("cluster.local", "corvanix"));
  EXPECT_EQ(server->Get("ConfigMap", "kube-system", "kube-dns")->at("data").at("stubDomains"),
            R"({"acme.example":["1.2.3.4"],"vessa":["10.0.0.10"],"zeta.example":["10.9.9.9"]})");
  EXPECT_EQ(server->Get("ConfigMap", "corvanix", "coredns")->at("data").at("Corefile"),
            kCorefile + MeshServerBlock("cluster.local", "corvanix", true));
  EXPECT_TRUE(std::regex_match(Annotation("kube-system", "kube-dns"), kUUID));
  EXPECT_TRUE(std::regex_match(Annotation("corvanix", "coredns"), kUUID));
}

// Entries the patch does not own are written back as they were read, their
// numbers included; only "vessa" is set, and the keys come out sorted.
TEST_F(DNSTest, StubDomainsKeepWhatTheyHold) {
  // 12345678901234567890123 is too large for any integer type, so it arrives as a float with its
  // original text. 18446744073709551615 is the largest unsigned 64-bit value, and std::to_string
  // gives back the same digits. Only the top-level keys are sorted through the std::map, so the
  // nested "b" stays before "a". For duplicate keys, key() clears the entry, so the last value
  // wins.
  const struct {
    const char* label;
    const char* stubs;
    const char* want;
  } cases[] = {
      {"large integer and floats",
       R"({"z": [12345678901234567890123, 1.10, 1e2, -0.5E-3], "a": 18446744073709551615})",
       R"({"a":18446744073709551615,"vessa":["10.0.0.10"],"z":[12345678901234567890123,1.10,)"
       R"(1e2,-0.5E-3]})"},
      {"earlier vessa entry replaced, nested values in order",
       "{ \"vessa\" : [\"9.9.9.9\"],\n \"m\": {\"b\": [true, null], \"a\": {}}, \"l\": [[], "
       "[\"x\"]]}",
       R"({"l":[[],["x"]],"m":{"b":[true,null],"a":{}},"vessa":["10.0.0.10"]})"},
      {"duplicate key: the last counts", R"({"d": [1], "d": [2]})",
       R"({"d":[2],"vessa":["10.0.0.10"]})"},
  };
  for (const auto& c : cases) {
    SetUp();
    server->Put(Deployment("kube-system", "kube-dns", "kubedns:1", {{"kube-dns", false}}));
    server->Put(ConfigMap("kube-system", "kube-dns", {{"stubDomains", c.stubs}}));
    server->Put(Service("corvanix", "coredns", "10.0.0.10"));
    server->Put(Deployment("corvanix", "coredns", "coredns:1.6.3", {{"coredns", false}}));
    server->Put(ConfigMap("corvanix", "coredns", {{"Corefile", kCorefile}}));
    // Calls ConfigureKubeDNS directly, skipping the provider check.
    auto done = DNS().ConfigureKubeDNS("cluster.local", "corvanix");
    ASSERT_TRUE(done) << c.label << ": " << done.error().message();
    EXPECT_EQ(server->Get("ConfigMap", "kube-system", "kube-dns")->at("data").at("stubDomains"),
              c.want)
        << c.label;
  }
}

// No kube-dns ConfigMap exists, and its mount is optional, so DeploymentConfigMap creates one with
// no data, sets data to an empty object, and "{}" is encoded with only the vessa entry.
TEST_F(DNSTest, KubeDNSOptionalConfigMapCreated) {
  server->Put(Deployment("kube-system", "kube-dns", "kubedns:1", {{"kube-dns", true}}));
  server->Put(Service("corvanix", "coredns", "10.0.0.10"));
  server->Put(Deployment("corvanix", "coredns", "coredns:1.6.2", {{"coredns", false}}));
  server->Put(ConfigMap("corvanix", "coredns", {{"Corefile", kCorefile}}));
  ASSERT_TRUE(DNS().ConfigureKubeDNS("cluster.local", "corvanix"));
  EXPECT_EQ(server->Get("ConfigMap", "kube-system", "kube-dns")->at("data").at("stubDomains"),
            R"({"vessa":["10.0.0.10"]})");
}

TEST_F(DNSTest, KubeDNSWaitsForTheMeshService) {
  server->Put(Deployment("kube-system", "kube-dns", "kubedns:1", {{"kube-dns", true}}));
  // MeshServiceIP makes one attempt and then up to 12 retries, which is kServiceAttempts, so 13
  // GETs reach the server.
  auto missing = DNS().ConfigureKubeDNS("cluster.local", "corvanix");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "unable to get coredns service in namespace \"corvanix\": services \"coredns\" not "
            "found");
  EXPECT_EQ(Count("GET", "/api/v1/namespaces/corvanix/services/coredns"), 13);

  // The Service now exists but has an empty clusterIP, which gives a different message after the
  // same retries.
  server->Put(Service("corvanix", "coredns", ""));
  auto no_ip = DNS().ConfigureKubeDNS("cluster.local", "corvanix");
  ASSERT_FALSE(no_ip);
  EXPECT_EQ(no_ip.error().message(), "coredns service in namespace \"corvanix\" has no clusterip");

  // Cancelled while waiting between attempts.
  auto ctx = base::Context::Background().WithCancel();
  // The Service still has no IP, so the first attempt fails. WaitFor then sees the cancellation
  // and returns the context's error instead of sleeping for 10 s.
  Client dns(client, ctx, &log);  // the full 10 s between attempts
  std::thread cancel([ctx] { ctx.Cancel(); });
  auto cancelled = dns.ConfigureKubeDNS("cluster.local", "corvanix");
  cancel.join();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().IsCanceled()) << cancelled.error().message();
}

TEST_F(DNSTest, BadStubDomains) {
  // Nested deeper than anything the writer may follow back: refused as read.
  const std::string deep = "{\"a\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
  // Both texts fail parse::Json in ConfigureKubeDNS, so StubDomainWriter is never reached.
  for (const std::string& stubs : {std::string("{not json"), deep}) {
    server->Put(Deployment("kube-system", "kube-dns", "kubedns:1", {{"kube-dns", false}}));
    server->Put(ConfigMap("kube-system", "kube-dns", {{"stubDomains", stubs}}));
    // The Service is needed because MeshServiceIP runs before the ConfigMap is read. Without it
    // the run would end in the retry error instead of the stub-domain error.
    server->Put(Service("corvanix", "coredns", "10.0.0.10"));
    auto bad = DNS().ConfigureDNS("cluster.local", "corvanix");
    ASSERT_FALSE(bad);
    // The prefix comes from ConfigureDNS: there is no coredns Deployment in kube-system, so the
    // provider check picked KubeDNS.
    EXPECT_EQ(bad.error().message(),
              "unable to configure KubeDNS: unable to unmarshal stub domains: invalid JSON object "
              "of stub domains");
  }
}

}  // namespace
}  // namespace meshdns
