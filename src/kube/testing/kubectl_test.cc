// The fake API server checked with kubectl, a client nobody here wrote, so
// that our client and our fake cannot share a misunderstanding: listing,
// getting and replacing objects, and port-forwarding over SPDY. Skipped,
// with the reason printed, where kubectl is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "cmd/cvxctl/setup/renderer.h"

#include "kube/testing/fake_apiserver.h"
#include "kube/testing/kube_test_util.h"
#include "testing/background.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace kube::testing {
namespace {

constexpr const char* kKubectl = "/usr/bin/kubectl";

struct KubectlTest : ::testing::Test {
  void SetUp() override {
    if (::access(kKubectl, X_OK) != 0) GTEST_SKIP() << "kubectl is not installed at " << kKubectl;
    auto certs = Certs::Generate();
    ASSERT_TRUE(certs);
    auto s = FakeApiServer::Start(
        {.cert_pem = certs->server_cert, .key_pem = certs->server_key, .token = "kubectl"});
    ASSERT_TRUE(s);
    server = std::move(*s);
    server->SetForwardTarget(echo.port());
    ASSERT_TRUE(dir.Write(
        "config", Kubeconfig(server->url(), certs->ca, "    token: kubectl\n", "corvanix")));
  }
  cvxtest::ProcessResult Kubectl(std::vector<std::string> args) {
    args.insert(args.begin(), {"--kubeconfig", dir / "config", "--request-timeout", "10s"});
    auto r = cvxtest::Run(
        kKubectl, args,
        {.env = {"HOME=" + dir.path(), "KUBECONFIG"}, .timeout = std::chrono::milliseconds(30000)});
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : cvxtest::ProcessResult{};
  }

  EchoServer echo;
  cvxtest::TempDir dir;
  std::unique_ptr<FakeApiServer> server;
};

TEST_F(KubectlTest, ListsGetsAndReplaces) {
  server->Put(ControllerPod("c-1", "corvanix", "prod"));
  server->Put(ControllerPod("c-2", "corvanix", "prod", "Pending"));
  auto pods = Kubectl({"get", "pods", "-l", "app=corvanix,release=prod", "--field-selector",
                       "status.phase=Running", "-o", "jsonpath={.items[*].metadata.name}"});
  EXPECT_EQ(pods.status, 0) << pods.err;
  EXPECT_EQ(pods.out, "c-1");

  server->Put({{"apiVersion", "v1"},
               {"kind", "ConfigMap"},
               {"metadata", {{"name", "dns"}, {"namespace", "corvanix"}}},
               {"data", {{"Corefile", "old"}}}});
  auto cm = Kubectl({"get", "configmap", "dns", "-o", "json"});
  ASSERT_EQ(cm.status, 0) << cm.err;
  Json doc = Json::parse(cm.out);
  doc["data"]["Corefile"] = "new";
  ASSERT_TRUE(dir.Write("cm.json", doc.dump()));
  auto replaced = Kubectl({"replace", "--validate=false", "-f", dir / "cm.json"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(server->Get("ConfigMap", "corvanix", "dns")->at("data").at("Corefile"), "new");
  // The same file again carries a stale resourceVersion.
  auto stale = Kubectl({"replace", "--validate=false", "-f", dir / "cm.json"});
  EXPECT_NE(stale.status, 0);
  EXPECT_NE(stale.err.find("the object has been modified"), std::string::npos) << stale.err;

  server->Put({{"apiVersion", "apps/v1"},
               {"kind", "Deployment"},
               {"metadata", {{"name", "coredns"}, {"namespace", "kube-system"}}},
               {"spec", {{"replicas", 2}}}});
  auto dep = Kubectl({"get", "deployment", "coredns", "-n", "kube-system", "-o", "json"});
  ASSERT_EQ(dep.status, 0) << dep.err;
  Json d = Json::parse(dep.out);
  d["spec"]["replicas"] = 3;
  ASSERT_TRUE(dir.Write("dep.json", d.dump()));
  auto dep_replaced = Kubectl({"replace", "--validate=false", "-f", dir / "dep.json"});
  EXPECT_EQ(dep_replaced.status, 0) << dep_replaced.err;
  EXPECT_EQ(server->Get("Deployment", "kube-system", "coredns")->at("spec").at("replicas"), 3);

  auto missing = Kubectl({"get", "configmap", "nope"});
  EXPECT_NE(missing.status, 0);
  EXPECT_TRUE(missing.err.starts_with("Error from server (NotFound)")) << missing.err;
}

// kubectl maps every document of the installation stream (mesh and CoreDNS
// included) to a resource the fake serves as a current release does, so a
// kind on a version Kubernetes removed fails here as on a real cluster.
// Schema validation is left to the schema test.
TEST_F(KubectlTest, AppliesTheInstallationStream) {
  cvxctl::setup::TemplateData config;
  config.Cluster = "prod";
  config.Controllers = 3;
  config.Proxies = 2;
  config.Kubernetes.Namespace = "corvanix";
  config.TLS.Bundle = "PK";
  config.Mesh = reflect::Ref<cvxctl::setup::TemplateMesh>::Make({.KubeDNS = true});
  std::ostringstream stream;
  ASSERT_TRUE(cvxctl::setup::KubernetesRenderer(cvxctl::setup::KubernetesAssets())
                  .Render(stream, "", config));
  ASSERT_TRUE(dir.Write("install.yaml", stream.str()));
  auto applied =
      Kubectl({"apply", "--dry-run=client", "--validate=false", "-f", dir / "install.yaml"});
  EXPECT_EQ(applied.status, 0) << applied.err;
  std::size_t created = 0;
  for (std::size_t at = 0; (at = applied.out.find(" created (dry run)\n", at)) != std::string::npos;
       ++at)
    created++;
  EXPECT_EQ(created, 30u) << applied.out;
  EXPECT_NE(applied.out.find("customresourcedefinition.apiextensions.k8s.io/"
                             "trafficsplits.split.smi-spec.io created (dry run)"),
            std::string::npos)
      << applied.out;

  // The fake is live: a document on a removed version has no mapping.
  ASSERT_TRUE(dir.Write("pdb.yaml",
                        "apiVersion: policy/v1beta1\nkind: PodDisruptionBudget\nmetadata:\n"
                        "  name: x\nspec:\n  maxUnavailable: 1\n"));
  auto old = Kubectl({"apply", "--dry-run=client", "--validate=false", "-f", dir / "pdb.yaml"});
  EXPECT_NE(old.status, 0);
  EXPECT_NE(old.err.find("no matches for kind \"PodDisruptionBudget\" in version "
                         "\"policy/v1beta1\""),
            std::string::npos)
      << old.err;
}

// Runs `kubectl port-forward` until it reports its local port, sends a line
// through it and stops it.
std::string PortForwardRoundTrip(const cvxtest::TempDir& dir, bool websockets) {
  cvxtest::Background kubectl(
      {kKubectl, "--kubeconfig", dir / "config", "port-forward", "pod/c-1", "--address",
       "127.0.0.1", ":55055"},
      dir / "port-forward.out", dir / "port-forward.err",
      {websockets ? "KUBECTL_PORT_FORWARD_WEBSOCKETS" : "KUBECTL_PORT_FORWARD_WEBSOCKETS=false"});
  if (kubectl.pid() <= 0) return "<spawn>";
  const std::string marker = "Forwarding from 127.0.0.1:";
  std::string text;
  const bool reported = cvxtest::WaitUntil(
      [&] {
        text = dir.Read("port-forward.out");
        const auto at = text.find(marker);
        return (at != std::string::npos && text.find(" ->", at) != std::string::npos) ||
               kubectl.Ended();
      },
      std::chrono::seconds(20));
  const auto at = text.find(marker);
  if (!reported || at == std::string::npos) return "<no port reported>";
  const int port = std::atoi(text.c_str() + at + marker.size());
  std::string result = "<no connection>";
  int fd = Dial(static_cast<std::uint16_t>(port));
  if (fd >= 0) {
    if (::write(fd, "through kubectl", 15) == 15) result = ReadN(fd, 15);
    ::close(fd);
  }
  kubectl.Stop(std::chrono::seconds(10));
  return result;
}

TEST_F(KubectlTest, PortForwards) {
  server->Put(ControllerPod("c-1", "corvanix", "prod"));
  EXPECT_EQ(PortForwardRoundTrip(dir, /*websockets=*/false), "through kubectl");
  // With WebSockets on, kubectl asks for its SPDY tunnel, which the fake
  // refuses as older servers do, and falls back on direct SPDY.
  EXPECT_EQ(PortForwardRoundTrip(dir, /*websockets=*/true), "through kubectl");
  EXPECT_EQ(server->ForwardedConnections(), 2);
}

}  // namespace
}  // namespace kube::testing
