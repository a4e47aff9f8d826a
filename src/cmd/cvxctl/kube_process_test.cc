// Kubernetes clusters, as the built program reaches them: `get nodes`
// through the fake API server's port-forward to a sandbox controller, and
// `setup patch-dns` against the fake's DNS objects.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "client/profile.h"
#include "kube/testing/fake_apiserver.h"
#include "kube/testing/kube_test_util.h"
#include "sandbox/test_sandbox.h"
#include "testing/background.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using kube::testing::FakeApiServer;
using kube::testing::Json;

// Builds the exact stderr line of a failed command, which names the leaf command; for example
// ErrorLine("nodes", "x") gives "cvxctl encountered an error: command nodes error: x\n".
std::string ErrorLine(const std::string& command, const std::string& text) {
  return "cvxctl encountered an error: command " + command + " error: " + text + "\n";
}

// Each test gets a fresh temp dir, a sandbox controller for cluster "prod", and a TLS fake API
// server that wants token "t" and forwards to the sandbox. It also gets a kubeconfig and a "prod"
// profile that reaches the cluster through Kubernetes.
struct KubeProcessTest : ::testing::Test {
  void SetUp() override {
    material = sandbox::testing::ClusterMaterial::Generate("prod");
    material.WriteBundle(dir / "bundle.zip");
    sandbox.Start(dir / "bundle.zip");
    auto certs = kube::testing::Certs::Generate();
    ASSERT_TRUE(certs);
    auto s = FakeApiServer::Start(
        {.cert_pem = certs->server_cert, .key_pem = certs->server_key, .token = "t"});
    ASSERT_TRUE(s);
    server = std::move(*s);
    // Port-forwards that the fake accepts are connected to the sandbox's port, so `get nodes`
    // through the forward reaches a real controller.
    server->SetForwardTarget(sandbox.port());
    // This pod's name and namespace appear in the forbidden message that
    // ForwardFailuresSayWhatFailed expects.
    server->Put(kube::testing::ControllerPod("prod-controller-0", "corvanix", "prod"));
    // The CA and token "t" match the certificates and token the fake server was started with, so
    // authentication succeeds unless a test rewrites this file.
    ASSERT_TRUE(dir.Write("kubeconfig",
                          kube::testing::Kubeconfig(server->url(), certs->ca, "    token: t\n")));
    WriteProfile(0);
  }
  // Overwrites home/prod.yaml each call, so a test can change the profile between runs. The `port`
  // goes into the Kubernetes profile's third field; ConnectFailures puts a taken local port there.
  void WriteProfile(std::uint16_t port, bool kubernetes = true) {
    client::ClusterProfile p = material.Profile("prod", {"127.0.0.1"}, 1);
    if (kubernetes) {
      // Swarm is cleared so the profile describes only the Kubernetes connection.
      p.Swarm = {};
      p.Kubernetes =
          reflect::Ref<client::KubernetesProfile>::Make({dir / "kubeconfig", "corvanix", port});
    }
    ASSERT_TRUE(p.Store(dir / "home/prod.yaml"));
  }
  // Runs the built cvxctl with this fixture's home and kubeconfig. The 20-second default is below
  // the command's own 30-second deadline. On a failed run it records a non-fatal failure and
  // returns an empty result, so the caller's checks fail instead of the test stopping.
  cvxtest::ProcessResult Run(const std::vector<std::string>& args,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
    auto program = cvxtest::Cvxctl();
    EXPECT_TRUE(program);
    auto r = cvxtest::Run(
        *program, args,
        {.env = {"CORVANIX_HOME=" + (dir / "home"), "KUBECONFIG=" + (dir / "kubeconfig"),
                 "KUBERNETES_SERVICE_HOST", "KUBERNETES_SERVICE_PORT"},
         .timeout = timeout});
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : cvxtest::ProcessResult{};
  }
  // Scans every request the fake has recorded in this test, not just the last run's, for an
  // upgrade to `protocol`.
  bool Upgraded(const std::string& protocol) {
    for (const auto& r : server->Requests())
      if (r.upgrade == protocol) return true;
    return false;
  }

  cvxtest::TempDir dir;
  sandbox::testing::ClusterMaterial material;
  sandbox::testing::RunningSandbox sandbox;
  std::unique_ptr<FakeApiServer> server;
};

TEST_F(KubeProcessTest, GetNodesThroughThePortForward) {
  // Reaching the sandbox's socket directly gives the reference output that both forwarded runs
  // must match.
  auto direct = Run({"get", "nodes", "--socket", sandbox.dir / "cvx.sock"});
  ASSERT_EQ(direct.status, 0) << direct.err;

  auto ws = Run({"get", "nodes", "--cluster", "prod"});
  EXPECT_EQ(ws.status, 0) << ws.err;
  EXPECT_EQ(ws.out, direct.out);
  // The first forwarded run upgrades with WebSocket only; SPDY/3.1 is not tried while WebSocket is
  // accepted.
  EXPECT_TRUE(Upgraded("websocket"));
  EXPECT_FALSE(Upgraded("SPDY/3.1"));
  // At least one connection carried through the forward shows the output really came over it.
  EXPECT_GE(server->ForwardedConnections(), 1);

  // With WebSocket refused, the command must fall back to SPDY/3.1 and still print the same nodes.
  server->RefuseWebSocket(true);
  auto spdy = Run({"get", "nodes", "--cluster", "prod"});
  EXPECT_EQ(spdy.status, 0) << spdy.err;
  EXPECT_EQ(spdy.out, direct.out);
  EXPECT_TRUE(Upgraded("SPDY/3.1"));
}

TEST_F(KubeProcessTest, ConnectFailures) {
  const std::string prefix =
      "unable to connect to Corvanix Control API: unable to connect to kubernetes: "
      "unable to forward service port: ";
  // With pods held pending there is no running controller, so the forward fails with "no
  // controller pod found"; the hold is lifted right after so the next case finds the pod.
  server->HoldPodsPending(true);
  auto none = Run({"get", "nodes", "--cluster", "prod"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, ErrorLine("nodes", prefix + "no controller pod found"));
  server->HoldPodsPending(false);

  // A local port already taken fails at once, not at the deadline.
  int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binding loopback port 0 lets the kernel pick a free port, which getsockname then reads back.
  // The socket keeps listening during the run, so cvxctl's own listen on that port gets "Address
  // already in use".
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::uint16_t port = ntohs(addr.sin_port);
  WriteProfile(port);
  auto in_use = Run({"get", "nodes", "--cluster", "prod"}, std::chrono::milliseconds(20000));
  ::close(busy);
  EXPECT_EQ(in_use.status, 1);
  EXPECT_EQ(in_use.err, ErrorLine("nodes", prefix + "unable to listen on port " +
                                               std::to_string(port) + ": Address already in use"));
}

// The one run that waits for the command's real 30-second deadline: the
// forward makes its first upgrade before it reports ready, and waits for
// the answer that never comes until the call context ends.
TEST_F(KubeProcessTest, UpgradeNeverAnsweredEndsAtTheDeadline) {
  // The 60-second timeout leaves room for the command's 30-second deadline, which is what ends
  // this run.
  server->NeverAnswerUpgrade(true);
  auto r = Run({"get", "nodes", "--cluster", "prod"}, std::chrono::milliseconds(60000));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ErrorLine("nodes",
                             "unable to connect to Corvanix Control API: unable to connect to "
                             "kubernetes: unable to forward service port: context deadline "
                             "exceeded"));
}

// A refused upgrade fails the connection with the API server's own words;
// a forward that fails after it was ready shows its error, not the TLS
// handshake that saw the connection go.
TEST_F(KubeProcessTest, ForwardFailuresSayWhatFailed) {
  // A forbidden upgrade must surface the server's message verbatim, including the user "t" from
  // the kubeconfig token.
  server->SetUpgradeFault(FakeApiServer::UpgradeFault::kForbidden);
  auto refused = Run({"get", "nodes", "--cluster", "prod"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            ErrorLine("nodes",
                      "unable to connect to Corvanix Control API: unable to connect to "
                      "kubernetes: unable to forward service port: unable to upgrade the "
                      "connection: pods \"prod-controller-0\" is forbidden: User \"t\" cannot "
                      "create resource \"pods/portforward\" in API group \"\" in the namespace "
                      "\"corvanix\""));

  using Fault = FakeApiServer::UpgradeFault;
  // Each fault hits after the 101 response, when the forward is already up. The error must name
  // the port-forward stream inside the gRPC Unavailable error, and "tls" must appear nowhere in
  // it. Each SetUpgradeFault replaces the previous fault.
  for (Fault fault : {Fault::kCloseAfter101, Fault::kJunkAfter101, Fault::kOversizedFrame}) {
    server->SetUpgradeFault(fault);
    auto r = Run({"get", "nodes", "--cluster", "prod"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(
        "cvxctl encountered an error: command nodes error: unable to get nodes: rpc error: code "
        "= Unavailable desc = connection error: the port-forward stream failed: "))
        << r.err;
    EXPECT_EQ(r.err.find("tls"), std::string::npos) << r.err;
  }
}

// Ctrl-C ends a credential plugin that hangs, and the processes it started.
TEST_F(KubeProcessTest, InterruptEndsTheCredentialPlugin) {
  // The plugin starts `sleep 60` in the background, writes its pid to "child" next to the script,
  // and waits, so it hangs while holding a process of its own.
  ASSERT_TRUE(dir.Write("plugin",
                        "#!/bin/sh\nsleep 60 &\necho $! > \"$(dirname \"$0\")/child\"\n"
                        "wait\n"));
  ::chmod((dir / "plugin").c_str(), 0755);
  auto certs = kube::testing::Certs::Generate();
  ASSERT_TRUE(certs);
  // Replaces token authentication with the exec plugin, so `get nodes` must run it before it can
  // talk to the server.
  ASSERT_TRUE(dir.Write(
      "kubeconfig",
      kube::testing::Kubeconfig(server->url(), certs->ca,
                                "    exec:\n      apiVersion: "
                                "client.authentication.k8s.io/v1\n      command: " +
                                    (dir / "plugin") + "\n      interactiveMode: Never\n")));
  auto program = cvxtest::Cvxctl();
  ASSERT_TRUE(program);
  cvxtest::Background run({*program, "get", "nodes", "--cluster", "prod"}, dir / "out", dir / "err",
                          {"CORVANIX_HOME=" + (dir / "home"), "KUBECONFIG=" + (dir / "kubeconfig"),
                           "KUBERNETES_SERVICE_HOST", "KUBERNETES_SERVICE_PORT"});
  // A non-empty "child" file means the plugin is running and has started its child, so SIGINT
  // arrives while the plugin hangs.
  ASSERT_TRUE(cvxtest::WaitUntil([&] { return dir.Exists("child") && !dir.Read("child").empty(); },
                                 std::chrono::seconds(10)));
  const pid_t child = std::atoi(dir.Read("child").c_str());
  ASSERT_TRUE(run.Signal(SIGINT));
  auto status = run.Wait(std::chrono::seconds(5));
  ASSERT_TRUE(status) << "cvxctl still runs after SIGINT";
  EXPECT_NE(*status, 0);
  // The child counts as ended when kill(child, 0) fails or /proc shows state Z; ") Z " matches the
  // state field after the parenthesised command name.
  EXPECT_TRUE(cvxtest::WaitUntil(
      [&] {
        if (::kill(child, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        return text.find(") Z ") != std::string::npos;
      },
      std::chrono::seconds(5)))
      << "the plugin's child outlived the command";
}

// A KubeDNS cluster: the mesh ConfigMap is created, the stub domain and the
// block are written, and the run reports success.
TEST_F(KubeProcessTest, PatchDNSOnKubeDNS) {
  // A minimal Deployment with one "kubedns" container and a volume from ConfigMap `cm`; "optional"
  // is set only when asked.
  auto deployment = [](const std::string& ns, const std::string& name, const std::string& cm,
                       bool optional) {
    Json source = {{"name", cm}};
    if (optional) source["optional"] = true;
    return Json{{"kind", "Deployment"},
                {"metadata", {{"name", name}, {"namespace", ns}}},
                {"spec",
                 {{"template",
                   {{"spec",
                     {{"containers", {{{"name", "kubedns"}, {"image", "kubedns:1"}}}},
                      {"volumes", {{{"name", "config"}, {"configMap", source}}}}}}}}}}};
  };
  // Only the deployment is put; the kube-system/kube-dns ConfigMap the test later reads must come
  // from the run.
  server->Put(deployment("kube-system", "kube-dns", "kube-dns", true));
  server->Put(deployment("corvanix", "coredns", "coredns", false));
  // This Service's clusterIP is the address the stub domain "vessa" must point to.
  server->Put({{"kind", "Service"},
               {"metadata", {{"name", "coredns"}, {"namespace", "corvanix"}}},
               {"spec", {{"clusterIP", "10.96.0.99"}}}});

  auto r = Run({"setup", "patch-dns", "--cluster", "prod"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "DNS patched successfully\n");
  EXPECT_TRUE(r.err.starts_with(
      "level=info msg=\"Creating cluster-external client from provided masterURL or "
      "kubeconfig\"\nlevel=info msg=\"Checking DNS provider\"\n"))
      << r.err;
  // Without --verbose no debug lines are printed.
  EXPECT_EQ(r.err.find("level=debug"), std::string::npos);
  auto cm = server->Get("ConfigMap", "corvanix", "coredns");
  ASSERT_TRUE(cm);
  // The created mesh ConfigMap is labelled with app "corvanix" and the cluster name as release.
  EXPECT_EQ((*cm)["metadata"]["labels"], Json({{"app", "corvanix"}, {"release", "prod"}}));
  const std::string corefile = (*cm)["data"]["Corefile"];
  EXPECT_TRUE(
      corefile.starts_with("\n\t\t\t\t.:53 {\n\t\t\t\t\thealth\n\t\t\t\t\terrors\n\t\t\t\t}\n"
                           "#### Begin Vessa Block\n"))
      << corefile;
  EXPECT_EQ(server->Get("ConfigMap", "kube-system", "kube-dns")->at("data").at("stubDomains"),
            R"({"vessa":["10.96.0.99"]})");

  // An existing mesh ConfigMap is kept; with --verbose the debug lines show.
  Json existing = *cm;
  // A Corefile changed by hand must survive a second run, which only appends the block after it.
  existing["data"]["Corefile"] = "custom\n";
  server->Put(existing);
  auto again = Run({"setup", "patch-dns", "--cluster", "prod", "--verbose"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(server->Get("ConfigMap", "corvanix", "coredns")
                  ->at("data")
                  .at("Corefile")
                  .get<std::string>()
                  .starts_with("custom\n\n#### Begin Vessa Block\n"));
  EXPECT_NE(again.err.find("level=debug msg=\"Patching KubeDNS\"\n"), std::string::npos);
}

TEST_F(KubeProcessTest, PatchDNSNeedsKubernetes) {
  WriteProfile(0, /*kubernetes=*/false);
  auto r = Run({"setup", "patch-dns", "--cluster", "prod"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ErrorLine("patch-dns", "DNS patching is available only on Kubernetes"));
  // The profile check fails before any request reaches the API server.
  EXPECT_TRUE(server->Requests().empty());

  auto missing = Run({"setup", "patch-dns", "--cluster", "nope"});
  EXPECT_EQ(missing.status, 1);
  // Only the start of the message is checked for an unknown cluster.
  EXPECT_TRUE(missing.err.starts_with(
      "cvxctl encountered an error: command patch-dns error: no valid cluster configuration "
      "found for cluster \"nope\": "))
      << missing.err;
}

}  // namespace
