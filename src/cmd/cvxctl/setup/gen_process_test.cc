// `cvxctl setup gen` run as a process, on profiles and bundles made by the
// built `cvxctl setup`. The YAML on standard output is read back with
// yaml-cpp; a fake Engine on a Unix socket stands in for Docker where node
// detection is under test.
#include <sys/stat.h>

#include <filesystem>

#include "archive/archive.h"
#include "cmd/cvxctl/setup/gen_test_util.h"
#include "docker/fake_engine.h"

namespace cvxctl::gentest {
namespace {

namespace http = docker::fake::http;

// Collects the "kind" of each document in stream order, so a test can compare the whole sequence
// at once; a document without "kind" makes yaml-cpp throw on the conversion.
std::vector<std::string> Kinds(const std::vector<YAML::Node>& docs) {
  std::vector<std::string> kinds;
  for (const auto& d : docs) kinds.push_back(d["kind"].as<std::string>());
  return kinds;
}

// Returns the first document of that kind, or nullptr. The pointer points into `docs`, so it is
// valid only while that vector lives and is unchanged.
const YAML::Node* FindKind(const std::vector<YAML::Node>& docs, const std::string& kind) {
  for (const auto& d : docs) {
    if (d["kind"].as<std::string>() == kind) return &d;
  }
  return nullptr;
}

// A UCP client bundle with a quoted endpoint.
std::string UCPBundle() {
  // Built with EXPECT rather than ASSERT because gtest's fatal assertions need a void function; a
  // failed step still marks the test as failed. The zip holds env.sh with the endpoint wrapped in
  // escaped quotes, plus the CA, certificate and key that the swarm tests later find extracted
  // under the assets path.
  std::string bytes;
  archives::StringSink sink(bytes);
  auto w = archives::NewWriter(sink, archives::kZip);
  EXPECT_TRUE(w);
  EXPECT_TRUE((*w)->AddFile("env.sh", "export DOCKER_HOST=\"tcp://127.0.0.1:443\"\n"));
  EXPECT_TRUE((*w)->AddFile("ca.pem", "CA"));
  EXPECT_TRUE((*w)->AddFile("cert.pem", "CERT"));
  EXPECT_TRUE((*w)->AddFile("key.pem", "KEY"));
  EXPECT_TRUE((*w)->Close());
  return bytes;
}

// Three controllers and two proxies on Kubernetes. The kinds appear in the order of the renderer's
// template list: the seven CRDs, the namespace, five RBAC objects, the secret, the controller's
// Service and StatefulSet, and then the proxy's Service and Deployment.
TEST_F(GenTest, KubernetesControllersAndProxies) {
  SetUpKubernetes("prod");
  const auto r = Gen({"--cluster=prod", "--controllers=3", "--proxies=2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // On success stderr carries nothing but the information line.
  EXPECT_EQ(r.err, kInfoLine);
  // The templates are joined by "---" lines, each after an empty line.
  EXPECT_NE(r.out.find("scope: Namespaced\n\n---\napiVersion: v1\nkind: Namespace\n"),
            std::string::npos)
      << r.out;
  const auto docs = Documents(r.out);
  EXPECT_EQ(Kinds(docs),
            (std::vector<std::string>{
                "CustomResourceDefinition", "CustomResourceDefinition", "CustomResourceDefinition",
                "CustomResourceDefinition", "CustomResourceDefinition", "CustomResourceDefinition",
                "CustomResourceDefinition", "Namespace", "ServiceAccount", "ClusterRole",
                "ClusterRoleBinding", "Role", "RoleBinding", "Secret", "Service", "StatefulSet",
                "Service", "Deployment"}));
  const auto* sts = FindKind(docs, "StatefulSet");
  ASSERT_NE(sts, nullptr);
  EXPECT_EQ((*sts)["spec"]["replicas"].as<int>(), 3);
  EXPECT_EQ((*sts)["metadata"]["namespace"].as<std::string>(), "corvanix");
  const auto labels = (*sts)["spec"]["template"]["metadata"]["labels"];
  EXPECT_EQ(labels["app"].as<std::string>(), "corvanix");
  EXPECT_EQ(labels["release"].as<std::string>(), "prod");
  EXPECT_EQ(labels["component"].as<std::string>(), "controllers");
  EXPECT_EQ((*FindKind(docs, "Deployment"))["spec"]["replicas"].as<int>(), 2);

  // The Secret embeds the bundle that `cvxctl setup` wrote to work/bundle.zip, base64-encoded
  // under "bundle.zip". After decoding, it must match that file byte for byte.
  const auto secret = (*FindKind(docs, "Secret"))["data"]["bundle.zip"].as<std::string>();
  const auto decoded = YAML::DecodeBase64(secret);
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), dir_.Read("work/bundle.zip"));
}

TEST_F(GenTest, KubernetesMesh) {
  SetUpKubernetes("default");
  const auto mesh = Gen({"--controllers=1", "--mesh", "--log.level=DEBUG"});
  ASSERT_EQ(mesh.status, 0) << mesh.err;
  const auto docs = Documents(mesh.out);
  // No --proxies flag means no proxy template, so there is no Deployment; the mesh alone satisfies
  // the Kubernetes component check.
  EXPECT_EQ(FindKind(docs, "Deployment"), nullptr);  // no proxies
  ASSERT_NE(FindKind(docs, "DaemonSet"), nullptr);
  const auto command = Strings(
      (*FindKind(docs, "DaemonSet"))["spec"]["template"]["spec"]["containers"][0]["command"]);
  // The --log.level flag reaches the mesh DaemonSet's container command at index 6.
  EXPECT_EQ(command[6], "--log.level=DEBUG");

  const auto kubedns = Gen({"--controllers=1", "--mesh.kubedns", "--proxies=1"});
  ASSERT_EQ(kubedns.status, 0) << kubedns.err;
  auto with_dns = Documents(kubedns.out);
  // Both runs have the mesh, so the counts differ only by the proxy template (its Service and
  // Deployment, as in the first test) and the five CoreDNS documents. Those five come from four
  // templates, because the rbac template yields both a ClusterRole and a ClusterRoleBinding.
  ASSERT_EQ(with_dns.size(), docs.size() + 2 + 5);  // proxy templates, then CoreDNS
  std::vector<std::string> tail;
  for (std::size_t i = with_dns.size() - 5; i < with_dns.size(); i++) {
    tail.push_back(with_dns[i]["kind"].as<std::string>() + "/" +
                   with_dns[i]["metadata"]["name"].as<std::string>());
  }
  EXPECT_EQ(tail, (std::vector<std::string>{"Deployment/coredns", "ClusterRole/corvanix-coredns",
                                            "ClusterRoleBinding/corvanix-coredns-binding",
                                            "ServiceAccount/coredns", "Service/coredns"}));
}

// Each case must exit with status 1, write nothing to stdout, and put exactly the error prefix
// plus its message on stderr. The on-premise case passes validation and then fails when the
// renderer is chosen, before its missing bundle is read. The "any role" message has two spaces
// because the role word is empty.
TEST_F(GenTest, Refusals) {
  SetUpKubernetes("kube");
  SetUpCluster("swarm", {"--swarm.hosts=127.0.0.1"});
  SetUpCluster("onprem", {"--onpremise.hosts=127.0.0.1"});
  ASSERT_TRUE(dir_.Write("work/ucp.zip", UCPBundle()));
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"kubernetes without controllers",
       {"--cluster=kube", "--proxies=2"},
       "controllers are required"},
      {"kubernetes with nothing to route",
       {"--cluster=kube", "--controllers=1"},
       "at least one proxy is required or mesh must be enabled"},
      {"swarm controllers and proxies",
       {"--cluster=swarm", "--controllers=3", "--proxies=2", "--swarm.nodes=a,b,c",
        "--swarm.assetspath=x"},
       "controllers and proxies cannot be given at the same time"},
      {"swarm mesh",
       {"--cluster=swarm", "--proxies=2", "--mesh", "--swarm.nodes=a", "--swarm.assetspath=x"},
       "service mesh is not available on Docker Swarm"},
      {"swarm without anything",
       {"--cluster=swarm", "--swarm.nodes=a", "--swarm.assetspath=x"},
       "either controller or proxies must be given"},
      {"too few managers",
       {"--cluster=swarm", "--controllers=3", "--swarm.nodes=a,b", "--swarm.assetspath=x"},
       "unable to validate setup configuration: the number of swarm managers nodes must be "
       "greater or equal to the number of controllers required"},
      {"too few workers",
       {"--cluster=swarm", "--controllers=3", "--swarm.nodes=a,b", "--swarm.assetspath=x",
        "--swarm.ucpbundle=ucp.zip"},
       "unable to validate setup configuration: the number of swarm workers nodes must be "
       "greater or equal to the number of controllers required"},
      {"too few nodes of any role",
       {"--cluster=swarm", "--controllers=3", "--swarm.nodes=a,b", "--swarm.assetspath=x",
        "--swarm.ucpbundle=ucp.zip", "--swarm.allowmanagers"},
       "unable to validate setup configuration: the number of swarm  nodes must be greater or "
       "equal to the number of controllers required"},
      {"nodes without assets path",
       {"--cluster=swarm", "--controllers=1", "--swarm.nodes=a"},
       "unable to validate setup configuration: assets path is required"},
      {"no bundle",
       {"--cluster=kube", "--controllers=1", "--proxies=1", "--bundle="},
       "unable to validate setup configuration: a bundle is required"},
      {"on-premise after validation",
       {"--cluster=onprem", "--controllers=1", "--bundle=missing.zip"},
       "unsupported platform \"unknown\""},
      {"missing bundle before any YAML",
       {"--cluster=kube", "--controllers=1", "--proxies=1", "--bundle=$D/missing.zip"},
       "unable to read bundle: open $D/missing.zip: no such file or directory"},
      {"unknown cluster",
       {"--cluster=nope", "--controllers=1"},
       "no valid cluster configuration found for cluster \"nope\": configuration file does not "
       "exist at \"$D/corvanix/nope.yaml\": stat $D/corvanix/nope.yaml: no such file or "
       "directory"},
  };
  for (auto& c : cases) {
    for (auto& a : c.args) {
      // Only the first "$D" in each argument is replaced; no argument holds more than one.
      if (auto at = a.find("$D"); at != std::string::npos) a.replace(at, 2, dir_.path());
    }
    // The expected message can hold two "$D" markers (the unknown-cluster case names the path
    // twice), so the replacement runs twice. Each pass replaces the first marker still left.
    if (auto at = c.error.find("$D"); at != std::string::npos) c.error.replace(at, 2, dir_.path());
    if (auto at = c.error.find("$D"); at != std::string::npos) c.error.replace(at, 2, dir_.path());
    const auto r = Gen(c.args);
    EXPECT_EQ(r.status, 1) << c.label;
    EXPECT_EQ(r.out, "") << c.label;
    EXPECT_EQ(r.err, std::string(kErrorLine) + c.error + "\n") << c.label;
  }
  EXPECT_FALSE(dir_.Exists("work/x"));  // no UCP extraction before a refusal
}

// Two controllers on three given nodes, with a client bundle. Controller i is pinned to the i-th
// node, so n2 gets nothing and no "controller-2" service exists.
TEST_F(GenTest, SwarmWithGivenNodesAndUCPBundle) {
  SetUpCluster("prod", {"--swarm.hosts=127.0.0.1"});
  ASSERT_TRUE(dir_.Write("work/ucp.zip", UCPBundle()));
  const auto r =
      Gen({"--cluster=prod", "--controllers=2", "--swarm.nodes=n0,n1,n2",
           "--swarm.assetspath=./assets", "--swarm.ucpbundle=ucp.zip", "--log.format=json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The endpoint is taken from env.sh with its quotes kept, and the notice prints it quoted again.
  // The quotes also survive into the controller's join-token flag checked below.
  EXPECT_EQ(
      r.err,
      "UCP support is enabled on this cluster. Endpoint is \"\\\"tcp://127.0.0.1:443\\\"\"\n" +
          std::string(kInfoLine));
  // The bundle's files are extracted under the relative assets path, that is, inside the working
  // directory "work".
  EXPECT_EQ(dir_.Read("work/assets/key.pem"), "KEY");
  const auto doc = YAML::Load(r.out);
  const auto c1 = doc["services"]["controller-1"];
  EXPECT_EQ(Strings(c1["deploy"]["placement"]["constraints"]),
            std::vector<std::string>{"node.id == n1"});
  const auto command = Strings(c1["command"]);
  EXPECT_EQ(command[6], "--jointoken.swarm.endpoint=\"tcp://127.0.0.1:443\"");
  EXPECT_EQ(command[9], "--log.format=json");
  // The secret file paths are written relative to the working directory: the extracted key under
  // the assets path and the bundle as ./bundle.zip.
  EXPECT_EQ(doc["secrets"]["ucp-key.pem"]["file"].as<std::string>(), "assets/key.pem");
  EXPECT_EQ(doc["secrets"]["bundle"]["file"].as<std::string>(), "./bundle.zip");
  EXPECT_FALSE(doc["services"]["controller-2"]);
}

// Node detection asks the Engine for the role that fits the settings and
// keeps its order; the assets path then defaults to "./assets".
TEST_F(GenTest, SwarmNodeDetection) {
  // `nodes` is captured by reference in the fake Engine's handler. Reassigning it later in the
  // test changes what every following run detects. /_ping answers "OK" and every other request
  // gets the current node list.
  SetUpCluster("prod", {"--swarm.hosts=127.0.0.1"});
  ASSERT_TRUE(dir_.Write("work/ucp.zip", UCPBundle()));
  const std::string socket = dir_ / "docker.sock";
  std::string nodes = R"([{"ID":"m2"},{"ID":"m1"}])";
  docker::fake::FakeEngine engine(socket, [&](const docker::fake::Request& req) {
    if (req.target() == "/_ping") return std::optional(docker::fake::Json(http::status::ok, "OK"));
    return std::optional(docker::fake::Json(http::status::ok, nodes));
  });
  // Cvx strips the other Docker variables, so this DOCKER_HOST alone points the tool at the fake
  // socket.
  const std::vector<std::string> env = {"DOCKER_HOST=unix://" + socket};

  struct Case {
    std::vector<std::string> extra;
    const char* filter;  // the role's URL-encoded filter
  } cases[] = {
      {{}, "%7B%22role%22%3A%7B%22manager%22%3Atrue%7D%7D"},
      {{"--swarm.ucpbundle=ucp.zip"}, "%7B%22role%22%3A%7B%22worker%22%3Atrue%7D%7D"},
      {{"--swarm.ucpbundle=ucp.zip", "--swarm.allowmanagers"},
       "%7B%22role%22%3A%7B%22%22%3Atrue%7D%7D"},
  };
  // The cases follow the roles named by the refusal messages: no bundle asks for managers, a
  // bundle asks for workers, and allowmanagers asks with an empty role.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--cluster=prod", "--controllers=2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = Gen(args, env);
    ASSERT_EQ(r.status, 0) << r.err;
    // The last request each run makes is the node listing with that role's filter.
    EXPECT_EQ(engine.Seen().back(),
              "GET /v1.41/nodes?filters=" + std::string(c.filter) + " api.moby.localhost");
    const auto doc = YAML::Load(r.out);
    // The Engine lists m2 before m1, and controller-0 lands on m2. Sorting the IDs would have put
    // it on m1.
    EXPECT_EQ(Strings(doc["services"]["controller-0"]["deploy"]["placement"]["constraints"]),
              std::vector<std::string>{"node.id == m2"});
  }
  // No --swarm.assetspath was given, yet the bundle's CA was extracted into work/assets.
  EXPECT_EQ(dir_.Read("work/assets/ca.pem"), "CA");

  // An identifier is one node, whatever it holds: a "," splits nothing.
  nodes = R"([{"ID":"m,2"},{"ID":"m1"}])";
  const auto whole = Gen({"--cluster=prod", "--controllers=2"}, env);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto services = YAML::Load(whole.out)["services"];
  EXPECT_EQ(Strings(services["controller-0"]["deploy"]["placement"]["constraints"]),
            std::vector<std::string>{"node.id == m,2"});
  EXPECT_EQ(Strings(services["controller-1"]["deploy"]["placement"]["constraints"]),
            std::vector<std::string>{"node.id == m1"});
  // Three controllers need three nodes of the role and only two are detected, so the run fails
  // with the same refusal as with too few given nodes.
  const auto too_few = Gen({"--cluster=prod", "--controllers=3"}, env);
  EXPECT_EQ(too_few.err, std::string(kErrorLine) +
                             "unable to validate setup configuration: the number of swarm managers "
                             "nodes must be greater or equal to the number of controllers "
                             "required\n");

  // An empty listing is its own error, with no cause appended.
  nodes = "[]";
  auto none = Gen({"--cluster=prod", "--controllers=1"}, env);
  EXPECT_EQ(none.err, std::string(kErrorLine) + "could not detect swarm manager nodes\n");

  // No process listens on nobody.sock, so the connection fails. Only the prefix is compared
  // because the rest of the message comes from the connection error.
  auto dead =
      Gen({"--cluster=prod", "--controllers=1"}, {"DOCKER_HOST=unix://" + (dir_ / "nobody.sock")});
  EXPECT_EQ(dead.status, 1);
  EXPECT_TRUE(dead.err.starts_with(
      std::string(kErrorLine) +
      "could not detect swarm manager nodes: unable to find manager nodes: Cannot connect to the "
      "Docker daemon at unix://" +
      (dir_ / "nobody.sock")))
      << dead.err;

  // A DOCKER_HOST without a scheme fails while the API client is being built, before any
  // connection is tried.
  auto bad_host = Gen({"--cluster=prod", "--controllers=1"}, {"DOCKER_HOST=nowhere"});
  EXPECT_EQ(bad_host.err, std::string(kErrorLine) +
                              "could not detect swarm manager nodes: unable to connect to the "
                              "docker API: unable to parse docker host `nowhere`\n");
}

}  // namespace
}  // namespace cvxctl::gentest

namespace cvxctl::gentest {
namespace {

// The Engine's TLS material is read as every file the tool reads: a FIFO in
// its place is refused at once instead of blocking the command.
TEST_F(GenTest, DockerTLSMaterialMustBeRegularFiles) {
  SetUpCluster("prod", {"--swarm.hosts=127.0.0.1"});
  const std::string certs = dir_ / "certs";
  ASSERT_TRUE(dir_.Write("certs/cert.pem", "CERT"));
  ASSERT_TRUE(dir_.Write("certs/key.pem", "KEY"));
  // The FIFO stands where the CA file would be, and the certificate and key are regular files. The
  // CA load is therefore the step that must refuse it.
  ASSERT_EQ(::mkfifo((certs + "/ca.pem").c_str(), 0600), 0);
  // Port 1 on loopback is never reached: the expected error comes from loading the CA.
  const auto r = Gen({"--cluster=prod", "--controllers=1"},
                     {"DOCKER_HOST=tcp://127.0.0.1:1", "DOCKER_CERT_PATH=" + certs});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(kErrorLine) +
                       "could not detect swarm manager nodes: unable to find manager nodes: "
                       "unable to load CA " +
                       certs + "/ca.pem: read " + certs + "/ca.pem: not a regular file\n");
}

}  // namespace
}  // namespace cvxctl::gentest
