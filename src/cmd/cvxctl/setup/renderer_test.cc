// The installation renderers on their embedded templates. The output is read
// back with yaml-cpp, so the checks are on what a YAML consumer sees, not on
// the template text.
#include "cmd/cvxctl/setup/renderer.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <map>
#include <set>
#include <sstream>

namespace cvxctl::setup {
namespace {

// Parses every document of a multi-document YAML stream and keeps only the non-null ones. Empty
// documents around "---" separators would otherwise shift the positions and counts that the tests
// check.
std::vector<YAML::Node> Documents(const std::string& text) {
  std::vector<YAML::Node> docs;
  for (auto& doc : YAML::LoadAll(text)) {
    if (!doc.IsNull()) docs.push_back(doc);
  }
  return docs;
}

// Renders into a string and records a failed Render as a non-fatal test failure showing the error
// text. Whatever partial output was written is still returned, so the caller's checks can report
// on it.
std::string Render(const Renderer& renderer, std::string_view component,
                   const TemplateData& config) {
  std::ostringstream out;
  auto done = renderer.Render(out, component, config);
  EXPECT_TRUE(done) << base::ErrorText(done);
  return out.str();
}

// Converts each item of a YAML sequence to a string, keeping the sequence order, so whole commands
// and lists compare in one assertion.
std::vector<std::string> Strings(const YAML::Node& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.as<std::string>());
  return out;
}

// A minimal Kubernetes record: namespace "corvanix", a bundle path and awkward bundle bytes. There
// is no mesh and the log fields are empty, so each test changes only what it checks.
TemplateData KubernetesConfig(const std::string& cluster, int controllers, int proxies) {
  TemplateData c;
  c.Cluster = cluster;
  c.Controllers = controllers;
  c.Proxies = proxies;
  c.Kubernetes.Namespace = "corvanix";
  c.TLS.BundlePath = "/x/bundle.zip";
  // The explicit length of 10 keeps the bytes after the embedded NUL, which a plain C string
  // literal would cut off. The Secret check compares exactly these bytes after base64 decoding.
  c.TLS.Bundle = std::string("PK\x03\x04\0\xff\"'\n", 10);
  return c;
}

// Table of the platform rules. In these cases a valid Kubernetes request always yields the empty
// component, since one stream holds everything. Swarm needs exactly one of controllers or proxies,
// and no mesh.
TEST(GetComponentTest, Rules) {
  struct Case {
    const char* label;
    bool kubernetes;
    int controllers, proxies;
    bool mesh;
    const char* want;  // component, or "error: TEXT"
  } cases[] = {
      {"k8s all in one stream", true, 3, 2, false, ""},
      {"k8s mesh without proxies", true, 1, 0, true, ""},
      {"k8s no controllers", true, 0, 2, false, "error: controllers are required"},
      {"k8s nothing to route", true, 1, 0, false,
       "error: at least one proxy is required or mesh must be enabled"},
      {"k8s negative proxies", true, 1, -1, false,
       "error: at least one proxy is required or mesh must be enabled"},
      {"swarm both", false, 3, 2, false,
       "error: controllers and proxies cannot be given at the same time"},
      {"swarm mesh", false, 0, 2, true, "error: service mesh is not available on Docker Swarm"},
      {"swarm controllers", false, 3, 0, false, "controllers"},
      {"swarm proxies", false, 0, 2, false, "proxies"},
      {"swarm nothing", false, 0, 0, false, "error: either controller or proxies must be given"},
      {"swarm negative", false, -1, 0, false, "error: either controller or proxies must be given"},
  };
  KubernetesRenderer k(KubernetesAssets());
  SwarmRenderer s(SwarmAssets());
  for (const auto& c : cases) {
    // Without the cast, the two arms of the conditional are distinct final classes with no common
    // type. The cast makes both arms const Renderer&.
    const Renderer& r = c.kubernetes ? static_cast<const Renderer&>(k) : s;
    auto got = r.GetComponent(c.controllers, c.proxies, c.mesh);
    // Folding success and failure into one string lets each case compare against a single expected
    // text. A failure is matched on its message() only.
    EXPECT_EQ(got ? *got : "error: " + got.error().message(), c.want) << c.label;
  }
}

// Only the two platform names are accepted, and the error quotes the unknown name back.
TEST(NewRendererTest, Platforms) {
  EXPECT_TRUE(NewRenderer("kubernetes"));
  EXPECT_TRUE(NewRenderer("swarm"));
  auto unknown = NewRenderer("unknown");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unsupported platform \"unknown\"");
}

// Unknown components are refused before anything is written. "proxies" is not a Kubernetes
// component and "" is not a Swarm one. The shared stream is still empty after both calls.
TEST(RenderTest, UnsupportedComponent) {
  std::ostringstream out;
  auto k = KubernetesRenderer(KubernetesAssets()).Render(out, "proxies", TemplateData{});
  EXPECT_EQ(base::ErrorText(k), "component \"proxies\" is not supported");
  auto s = SwarmRenderer(SwarmAssets()).Render(out, "", TemplateData{});
  EXPECT_EQ(base::ErrorText(s), "component \"\" is not supported");
  EXPECT_EQ(out.str(), "");
}

// The lookup fails for the proxy template and returns a tiny valid YAML document for every other
// name. The expected text shows that Render passes the lookup's error through as it is, rather
// than wrapping it as "unable to render template".
TEST(RenderTest, MissingTemplateIsAnInternalError) {
  KubernetesRenderer r([](std::string_view name) -> base::Result<std::string_view> {
    if (name == "proxy.yaml.tmpl") return base::Error("internal error: no proxy");
    return std::string_view("a: 1\n");
  });
  std::ostringstream out;
  EXPECT_EQ(base::ErrorText(r.Render(out, "", KubernetesConfig("prod", 1, 1))),
            "internal error: no proxy");
}

// Addrs brackets only a host that holds ":", so "a" stays plain and the IPv6 literal becomes
// "[fd00::1]:4242". A count of zero gives no controller names.
TEST(SwarmFuncsTest, Helpers) {
  EXPECT_EQ(Addrs({"a", "fd00::1"}, "4242"),
            (std::vector<std::string>{"a:4242", "[fd00::1]:4242"}));
  EXPECT_EQ(ControllerNames(3),
            (std::vector<std::string>{"controller-0", "controller-1", "controller-2"}));
  EXPECT_TRUE(ControllerNames(0).empty());
}

// Three controllers and two proxies without mesh. The expected list fixes both the order and the
// count of the kinds, which is what makes indices 13, 15 and 17 below the Secret, the StatefulSet
// and the Deployment.
TEST(KubernetesRenderTest, ControllersAndProxies) {
  KubernetesRenderer r(KubernetesAssets());
  TemplateData config = KubernetesConfig("2020", 3, 2);
  config.Log.Level = "DEBUG: x";  // would break an unquoted scalar
  const auto text = Render(r, "", config);
  const auto docs = Documents(text);
  std::vector<std::string> kinds;
  for (const auto& d : docs) kinds.push_back(d["kind"].as<std::string>());
  const std::vector<std::string> want = {"CustomResourceDefinition",
                                         "CustomResourceDefinition",
                                         "CustomResourceDefinition",
                                         "CustomResourceDefinition",
                                         "CustomResourceDefinition",
                                         "CustomResourceDefinition",
                                         "CustomResourceDefinition",
                                         "Namespace",
                                         "ServiceAccount",
                                         "ClusterRole",
                                         "ClusterRoleBinding",
                                         "Role",
                                         "RoleBinding",
                                         "Secret",
                                         "Service",
                                         "StatefulSet",
                                         "Service",
                                         "Deployment"};
  // Prints the whole stream on failure, since every index used later depends on this order.
  ASSERT_EQ(kinds, want) << text;

  // The cluster name reads back as a string wherever it is written.
  const auto& sts = docs[15];
  // A bare 2020 would read back as an integer. The name, the labels and the arguments are checked
  // to come back as the string "2020".
  EXPECT_EQ(sts["metadata"]["name"].as<std::string>(), "2020-controller");
  // yaml-cpp gives a quoted scalar the tag "!". This checks that the release label is written
  // quoted, instead of relying on the value looking like a string.
  EXPECT_EQ(sts["metadata"]["labels"]["release"].Tag(), "!");
  EXPECT_EQ(sts["spec"]["replicas"].as<int>(), 3);
  const auto pod = sts["spec"]["template"];
  EXPECT_EQ(pod["metadata"]["labels"]["app"].as<std::string>(), "corvanix");
  EXPECT_EQ(pod["metadata"]["labels"]["release"].as<std::string>(), "2020");
  EXPECT_EQ(pod["metadata"]["labels"]["component"].as<std::string>(), "controllers");
  // The pod carries exactly three labels, app, release and component; an extra label template
  // would fail here.
  EXPECT_EQ(pod["metadata"]["labels"].size(), 3u);
  const auto container = pod["spec"]["containers"][0];
  // The cluster name prefixes the headless service and the join token, and the controller count
  // becomes the expected bootstrap size. "DEBUG: x" passes intact. Empty log fields still emit
  // their flags with empty values. The bundle flag names a fixed mount path, not BundlePath.
  EXPECT_EQ(Strings(container["command"]),
            (std::vector<std::string>{
                "/corvanix", "controller", "--name=$(POD_NAME)",
                "--advertise=$(POD_NAME).2020-ctrl-svc.$(POD_NAMESPACE):4242",
                "--discovery.dns.bootstrapexpected=3",
                "--discovery.dns.domain=2020-ctrl-svc.$(POD_NAMESPACE)",
                "--jointoken.kubernetes.prefix=2020", "--jointoken.kubernetes.namespace=corvanix",
                "--log.level=DEBUG: x",
                "--log.filepath=", "--log.format=", "--api.bundle=/var/run/mtls/bundle.zip"}));
  EXPECT_EQ(container["image"].as<std::string>(), std::string(kImage));
  // The init container gets the host name as an argument, never as script.
  EXPECT_EQ(Strings(pod["spec"]["initContainers"][0]["command"]).back(),
            "2020-ctrl-svc.corvanix.svc.cluster.local");

  // The proxies' Deployment takes its replicas from Proxies, and its pods are labelled component
  // "proxies".
  const auto& deployment = docs[17];
  EXPECT_EQ(deployment["spec"]["replicas"].as<int>(), 2);
  EXPECT_EQ(deployment["spec"]["template"]["metadata"]["labels"]["component"].as<std::string>(),
            "proxies");

  // The Secret holds the bundle's exact bytes.
  const std::string b64 = docs[13]["data"]["bundle.zip"].as<std::string>();
  // Decoding must give back all 10 bytes of KubernetesConfig, NUL included, so nothing was
  // truncated or escaped on the way into the Secret data.
  std::vector<unsigned char> decoded = YAML::DecodeBase64(b64);
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), config.TLS.Bundle);
}

// Renders one mesh-enabled record first without and then with KubeDNS, so the difference between
// the streams is exactly what KubeDNS adds. With zero proxies, the mesh alone satisfies the
// component rule.
TEST(KubernetesRenderTest, MeshWithKubeDNS) {
  KubernetesRenderer r(KubernetesAssets());
  TemplateData config = KubernetesConfig("prod", 1, 0);
  // An empty TemplateMesh turns mesh on with KubeDNS false; leaving Mesh empty would turn the mesh
  // off.
  config.Mesh = reflect::Ref<TemplateMesh>::Make({});
  const auto plain = Documents(Render(r, "", config));
  // Changes the object held by the Ref, so the second render sees KubeDNS true.
  config.Mesh->KubeDNS = true;
  const auto docs = Documents(Render(r, "", config));
  ASSERT_EQ(docs.size(), plain.size() + 5);  // the CoreDNS rbac template holds two
  std::vector<std::string> tail;
  // Starting seven documents before the end of the plain stream, the loop collects its last seven
  // and then the five CoreDNS additions: the twelve entries expected below.
  for (std::size_t i = plain.size() - 7; i < docs.size(); i++) {  // the 7 mesh documents on
    tail.push_back(docs[i]["kind"].as<std::string>() + "/" +
                   docs[i]["metadata"]["name"].as<std::string>());
  }
  EXPECT_EQ(tail,
            (std::vector<std::string>{
                "DaemonSet/prod-mesh-proxy", "PodDisruptionBudget/prod-mesh-proxy",
                "ServiceAccount/prod-vessa-proxy",
                "CustomResourceDefinition/traffictargets.access.smi-spec.io",
                "CustomResourceDefinition/httproutegroups.specs.smi-spec.io",
                "CustomResourceDefinition/tcproutes.specs.smi-spec.io",
                "CustomResourceDefinition/trafficsplits.split.smi-spec.io", "Deployment/coredns",
                "ClusterRole/corvanix-coredns", "ClusterRoleBinding/corvanix-coredns-binding",
                "ServiceAccount/coredns", "Service/coredns"}));
  // docs[plain.size()] is the first added document, the CoreDNS Deployment. Its pods prefer nodes
  // without other k8s-app=coredns pods.
  const auto term = docs[plain.size()]["spec"]["template"]["spec"]["affinity"]["podAntiAffinity"]
                        ["preferredDuringSchedulingIgnoredDuringExecution"][0]["podAffinityTerm"]
                        ["labelSelector"]["matchExpressions"][0];
  EXPECT_EQ(term["key"].as<std::string>(), "k8s-app");
  EXPECT_EQ(Strings(term["values"]), std::vector<std::string>{"coredns"});
}

// The whole stream, mesh and CoreDNS included, is on API versions that
// current clusters serve: none of those Kubernetes removed, and each kind on
// its GA version.
TEST(KubernetesRenderTest, ServedAPIVersions) {
  // Any version in this set fails the check, whatever kind carries it.
  const std::set<std::string> removed = {"apiextensions.k8s.io/v1beta1",
                                         "rbac.authorization.k8s.io/v1beta1",
                                         "policy/v1beta1",
                                         "extensions/v1beta1",
                                         "apps/v1beta1",
                                         "apps/v1beta2",
                                         "networking.k8s.io/v1beta1",
                                         "scheduling.k8s.io/v1beta1",
                                         "batch/v1beta1",
                                         "discovery.k8s.io/v1beta1",
                                         "storage.k8s.io/v1beta1",
                                         "admissionregistration.k8s.io/v1beta1",
                                         "autoscaling/v2beta1",
                                         "autoscaling/v2beta2",
                                         "flowcontrol.apiserver.k8s.io/v1beta1",
                                         "flowcontrol.apiserver.k8s.io/v1beta2"};
  // Each kind that may appear maps to its one allowed version. An unlisted kind stops the test, so
  // a new kind in the templates needs an entry here.
  const std::map<std::string, std::string> ga = {
      {"CustomResourceDefinition", "apiextensions.k8s.io/v1"},
      {"ClusterRole", "rbac.authorization.k8s.io/v1"},
      {"ClusterRoleBinding", "rbac.authorization.k8s.io/v1"},
      {"Role", "rbac.authorization.k8s.io/v1"},
      {"RoleBinding", "rbac.authorization.k8s.io/v1"},
      {"StatefulSet", "apps/v1"},
      {"Deployment", "apps/v1"},
      {"DaemonSet", "apps/v1"},
      {"PodDisruptionBudget", "policy/v1"},
      {"Namespace", "v1"},
      {"ServiceAccount", "v1"},
      {"Secret", "v1"},
      {"Service", "v1"}};
  // Mesh with KubeDNS and one proxy gives the largest stream, so every template is covered.
  TemplateData config = KubernetesConfig("prod", 1, 1);
  config.Mesh = reflect::Ref<TemplateMesh>::Make({.KubeDNS = true});
  const auto docs = Documents(Render(KubernetesRenderer(KubernetesAssets()), "", config));
  ASSERT_EQ(docs.size(), 30u);
  std::set<std::string> kinds;
  for (const auto& d : docs) {
    const std::string kind = d["kind"].as<std::string>();
    const std::string version = d["apiVersion"].as<std::string>();
    const std::string name = kind + "/" + d["metadata"]["name"].as<std::string>();
    kinds.insert(kind);
    // The removed-version check comes first, so its message names the cause even when the GA check
    // below also fails.
    EXPECT_FALSE(removed.contains(version)) << name << " is on the removed " << version;
    ASSERT_TRUE(ga.contains(kind)) << name;
    EXPECT_EQ(version, ga.at(kind)) << name;
  }
  // Every seen kind is in the map, so equal sizes mean each map entry occurs at least once and the
  // map holds no stale kinds.
  EXPECT_EQ(kinds.size(), ga.size());
}

// Each definition serves and stores its one version with an open schema, so
// that every object accepted before is accepted still.
TEST(KubernetesRenderTest, CustomResourceDefinitions) {
  // Mesh without KubeDNS brings in the SMI definitions next to the product's own.
  TemplateData config = KubernetesConfig("prod", 1, 0);
  config.Mesh = reflect::Ref<TemplateMesh>::Make({});
  std::vector<std::string> got;
  for (const auto& d : Documents(Render(KubernetesRenderer(KubernetesAssets()), "", config))) {
    if (d["kind"].as<std::string>() != "CustomResourceDefinition") continue;
    const auto spec = d["spec"];
    const std::string name = d["metadata"]["name"].as<std::string>();
    // The API server requires a definition's name to be its plural and its group joined by a dot.
    EXPECT_EQ(name,
              spec["names"]["plural"].as<std::string>() + "." + spec["group"].as<std::string>());
    EXPECT_EQ(spec["scope"].as<std::string>(), "Namespaced") << name;
    // spec.version is the v1beta1 field; apiextensions v1 has only the versions list.
    EXPECT_FALSE(spec["version"]) << name;
    ASSERT_EQ(spec["versions"].size(), 1u) << name;
    const auto v = spec["versions"][0];
    EXPECT_TRUE(v["served"].as<bool>()) << name;
    EXPECT_TRUE(v["storage"].as<bool>()) << name;
    const auto schema = v["schema"]["openAPIV3Schema"];
    EXPECT_EQ(schema["type"].as<std::string>(), "object") << name;
    EXPECT_TRUE(schema["x-kubernetes-preserve-unknown-fields"].as<bool>()) << name;
    // Each entry joins the name, version, kind and singular, plus the first short name and first
    // printer column when present. One list comparison then checks every definition and its order.
    std::string entry = name + " " + v["name"].as<std::string>() + " " +
                        spec["names"]["kind"].as<std::string>() + " " +
                        spec["names"]["singular"].as<std::string>();
    if (spec["names"]["shortNames"]) entry += " " + Strings(spec["names"]["shortNames"])[0];
    if (v["additionalPrinterColumns"]) {
      const auto col = v["additionalPrinterColumns"][0];
      entry += " [" + col["name"].as<std::string>() + " " + col["type"].as<std::string>() + " " +
               col["jsonPath"].as<std::string>() + " " + col["description"].as<std::string>() + "]";
    }
    got.push_back(entry);
  }
  // Of these definitions, only trafficsplits is on v1alpha2, and it alone has a printer column.
  EXPECT_EQ(got,
            (std::vector<std::string>{
                "ingressroutes.corvane.quorrel.com v1alpha1 IngressRoute ingressroute",
                "middlewares.corvane.quorrel.com v1alpha1 Middleware middleware",
                "ingressroutetcps.corvane.quorrel.com v1alpha1 IngressRouteTCP ingressroutetcp",
                "ingressrouteudps.corvane.quorrel.com v1alpha1 IngressRouteUDP ingressrouteudp",
                "tlsoptions.corvane.quorrel.com v1alpha1 TLSOption tlsoption",
                "tlsstores.corvane.quorrel.com v1alpha1 TLSStore tlsstore",
                "corvaneservices.corvane.quorrel.com v1alpha1 CorvaneService corvaneservice",
                "traffictargets.access.smi-spec.io v1alpha1 TrafficTarget traffictarget tt",
                "httproutegroups.specs.smi-spec.io v1alpha1 HTTPRouteGroup httproutegroup htr",
                "tcproutes.specs.smi-spec.io v1alpha1 TCPRoute tcproute tr",
                "trafficsplits.split.smi-spec.io v1alpha2 TrafficSplit trafficsplit ts "
                "[Service string .spec.service The apex service of this split.]"}));
}

// Ingress lives in networking.k8s.io since 1.19; the rules keep extensions
// for the clusters that still serve it.
TEST(KubernetesRenderTest, IngressRulesNameBothGroups) {
  // The plain stream without mesh. Only ClusterRole rules whose first resource starts with
  // "ingresses" are collected.
  const auto docs =
      Documents(Render(KubernetesRenderer(KubernetesAssets()), "", KubernetesConfig("p", 1, 1)));
  std::vector<std::string> rules;
  for (const auto& d : docs) {
    if (d["kind"].as<std::string>() != "ClusterRole") continue;
    for (const auto& rule : d["rules"]) {
      const auto resources = Strings(rule["resources"]);
      // Records the first and last API group and the last verb of each rule. A rule naming both
      // groups reads "extensions,networking.k8s.io".
      if (resources[0].starts_with("ingresses"))
        rules.push_back(resources[0] + ": " + Strings(rule["apiGroups"])[0] + "," +
                        Strings(rule["apiGroups"]).back() + " " + Strings(rule["verbs"]).back());
    }
  }
  EXPECT_EQ(rules,
            (std::vector<std::string>{"ingresses: extensions,networking.k8s.io watch",
                                      "ingresses/status: extensions,networking.k8s.io update"}));
}

// Three node identifiers, one per controller index. Without UCP bundle files, the controllers
// mount the Docker socket, as the Controllers test checks.
TemplateData SwarmConfigFor(int controllers, int proxies) {
  TemplateData c;
  c.Cluster = "prod";
  c.Controllers = controllers;
  c.Proxies = proxies;
  c.TLS.BundlePath = "/b/bundle.zip";
  c.Swarm.Nodes = {"n0", "n1", "n2"};
  return c;
}

TEST(SwarmRenderTest, Controllers) {
  SwarmRenderer r(SwarmAssets());
  const auto text = Render(r, "controllers", SwarmConfigFor(3, 0));
  // The compose file starts with an explicit document marker.
  EXPECT_TRUE(text.starts_with("---\n")) << text;
  const auto doc = YAML::Load(text);
  EXPECT_EQ(doc["version"].as<std::string>(), "3.7");
  const auto services = doc["services"];
  // Four services: the three controllers and the api-proxies service.
  ASSERT_EQ(services.size(), 4u) << text;
  const auto c1 = services["controller-1"];
  // controller-1 lists only the other two controllers as static peers, never itself, and takes the
  // Swarm join-token prefix from the cluster name.
  EXPECT_EQ(Strings(c1["command"]),
            (std::vector<std::string>{
                "controller", "--name=controller-1", "--advertise=controller-1:4242",
                "--discovery.static.peers=controller-0:4242,controller-2:4242",
                "--jointoken.swarm.prefix=prod", "--log.level=", "--log.filepath=", "--log.format=",
                "--api.bundle=/var/run/mtls/bundle.zip"}));
  // controller-1 is pinned to Nodes[1], so each controller runs on the node at its own index.
  EXPECT_EQ(Strings(c1["deploy"]["placement"]["constraints"]),
            std::vector<std::string>{"node.id == n1"});
  EXPECT_EQ(Strings(c1["volumes"]),
            (std::vector<std::string>{"corvanix:/var/lib/corvanix",
                                      "/var/run/docker.sock:/var/run/docker.sock"}));
  EXPECT_EQ(c1["secrets"].size(), 1u);
  // The api-proxies service fronts all three controllers on port 55055.
  EXPECT_EQ(Strings(services["api-proxies"]["command"]),
            (std::vector<std::string>{
                "api-proxy", "--bind=:55055",
                "--services=controller-0:55055,controller-1:55055,controller-2:55055"}));
  // One top-level secret, the bundle, read from BundlePath as given.
  EXPECT_EQ(doc["secrets"].size(), 1u);
  EXPECT_EQ(doc["secrets"]["bundle"]["file"].as<std::string>(), "/b/bundle.zip");

  // A fresh volume name at each rendering.
  const auto again = YAML::Load(Render(r, "controllers", SwarmConfigFor(3, 0)));
  // The volume name has 36 characters and differs between two renders of the same record. Render
  // output is therefore not a pure function of its input, and tests must not compare whole
  // streams.
  EXPECT_EQ(doc["volumes"]["corvanix"]["name"].as<std::string>().size(), 36u);
  EXPECT_NE(doc["volumes"]["corvanix"]["name"].as<std::string>(),
            again["volumes"]["corvanix"]["name"].as<std::string>());
}

// A single controller with UCP: its peer list is empty, and UCP secrets replace the Docker socket
// mount.
TEST(SwarmRenderTest, SingleControllerWithUCP) {
  SwarmRenderer r(SwarmAssets());
  TemplateData config = SwarmConfigFor(1, 0);
  config.Swarm.UCPBundleFiles = {"./assets/ca.pem", "./assets/cert.pem", "./assets/key.pem"};
  // The quotes are part of the value and reach the flag unchanged.
  config.Swarm.UCPEndpoint = "\"tcp://127.0.0.1:443\"";
  const auto text = Render(r, "controllers", config);
  const auto doc = YAML::Load(text);
  const auto c0 = doc["services"]["controller-0"];
  const auto command = Strings(c0["command"]);
  // Index 3 is the peer list, left empty with one controller. Indexes 5 and 6 hold the UCP
  // certificate path and endpoint flags.
  EXPECT_EQ(command[3], "--discovery.static.peers=");
  EXPECT_EQ(command[5], "--jointoken.swarm.certpath=/var/run/ucp");
  EXPECT_EQ(command[6], "--jointoken.swarm.endpoint=\"tcp://127.0.0.1:443\"");
  EXPECT_EQ(Strings(c0["volumes"]), std::vector<std::string>{"corvanix:/var/lib/corvanix"});
  std::vector<std::string> targets;
  // Each UCP secret's source is "ucp-" plus the file's last path element, mounted under
  // /var/run/ucp. The bundle stays first.
  for (const auto& s : c0["secrets"]) {
    targets.push_back(s["source"].as<std::string>() + "@" + s["target"].as<std::string>());
  }
  EXPECT_EQ(targets,
            (std::vector<std::string>{
                "bundle@/var/run/mtls/bundle.zip", "ucp-ca.pem@/var/run/ucp/ca.pem",
                "ucp-cert.pem@/var/run/ucp/cert.pem", "ucp-key.pem@/var/run/ucp/key.pem"}));
  // The top-level secret keeps the file path exactly as given, relative prefix included.
  EXPECT_EQ(doc["secrets"]["ucp-cert.pem"]["file"].as<std::string>(), "./assets/cert.pem");
}

// Proxies read their join token from an external config named "<cluster>-proxy", which the compose
// file does not create itself.
TEST(SwarmRenderTest, Proxies) {
  SwarmRenderer r(SwarmAssets());
  const auto doc = YAML::Load(Render(r, "proxies", SwarmConfigFor(0, 2)));
  const auto proxies = doc["services"]["proxies"];
  EXPECT_EQ(proxies["deploy"]["replicas"].as<int>(), 2);
  // Here the peer list holds only controller-0, although Nodes has three entries, because
  // Controllers is zero.
  EXPECT_EQ(Strings(proxies["command"]),
            (std::vector<std::string>{"proxy", "--discovery.static.peers=controller-0:4242",
                                      "--jointoken.file.path=/var/run/secrets",
                                      "--log.level=", "--log.filepath=", "--log.format="}));
  EXPECT_EQ(doc["configs"]["proxy-join-token"]["name"].as<std::string>(), "prod-proxy");
  EXPECT_TRUE(doc["configs"]["proxy-join-token"]["external"].as<bool>());
  EXPECT_EQ(
      doc["networks"]["ingress"]["labels"]["com.quorrel.corvanix.component"].as<std::string>(),
      "ingress-network");
}

}  // namespace
}  // namespace cvxctl::setup
