// The connector against the fake API server and a local echo service.
#include "client/kubernetes.h"

#include <gtest/gtest.h>

#include "kube/testing/fake_apiserver.h"
#include "kube/testing/kube_test_util.h"
#include "testing/temp_dir.h"

namespace client {
namespace {

using kube::testing::ControllerPod;
using kube::testing::FakeApiServer;

// Every case names its kubeconfig: no variable is read.
const base::EnvView kNoVariables{
    .getenv = [](std::string_view) -> std::optional<std::string> { return std::nullopt; }};

// Each test gets its own fake API server with fresh certificates, a kubeconfig that reaches it
// with token t, and an echo service as the forward's target, so a forwarded connection echoes
// whatever it is sent.
struct KubernetesTest : ::testing::Test {
  void SetUp() override {
    auto certs = kube::testing::Certs::Generate();
    ASSERT_TRUE(certs);
    auto s = FakeApiServer::Start(
        {.cert_pem = certs->server_cert, .key_pem = certs->server_key, .token = "t"});
    ASSERT_TRUE(s);
    server = std::move(*s);
    server->SetForwardTarget(echo.port());
    ASSERT_TRUE(dir.Write("kubeconfig",
                          kube::testing::Kubeconfig(server->url(), certs->ca, "    token: t\n")));
  }
  // ForwardedPort defaults to "0" so the system picks a free port; tests pass a busy port or
  // non-numeric text to reach the failure paths.
  KubernetesOpts Opts(const std::string& port = "0") {
    return {.Cluster = "prod",
            .KubeConfig = dir / "kubeconfig",
            .Namespace = "corvanix",
            .ForwardedPort = port,
            .TargetPort = "55055"};
  }

  kube::testing::EchoServer echo;
  cvxtest::TempDir dir;
  std::unique_ptr<FakeApiServer> server;
};

TEST_F(KubernetesTest, ForwardsToTheFirstRunningController) {
  // c-0 is Pending and x-1 belongs to staging, so c-1 is the first pod left by the running-phase
  // and release filters.
  server->Put(ControllerPod("c-0", "corvanix", "prod", "Pending"));
  server->Put(ControllerPod("c-1", "corvanix", "prod"));
  server->Put(ControllerPod("c-2", "corvanix", "prod"));
  server->Put(ControllerPod("x-1", "corvanix", "staging"));
  auto fwd = OpenKubernetesForward(base::Context::Background(), Opts(), kNoVariables);
  ASSERT_TRUE(fwd) << fwd.error().message();
  const std::uint16_t port = fwd->forwarder->LocalPort();
  EXPECT_EQ(fwd->address, "127.0.0.1:" + std::to_string(port));
  EXPECT_NE(port, 0);

  int fd = kube::testing::Dial(port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "ping", 4), 4);
  EXPECT_EQ(kube::testing::ReadN(fd, 4), "ping");
  ::close(fd);
  // The last request shows which pod and which target port the forward asked for.
  EXPECT_EQ(server->Requests().back().target,
            "/api/v1/namespaces/corvanix/pods/c-1/portforward?ports=55055");
  fwd->forwarder->Stop();
  // Once stopped, the local port refuses connections.
  EXPECT_EQ(kube::testing::Dial(port), -1);
}

TEST_F(KubernetesTest, Failures) {
  server->Put(ControllerPod("c-1", "corvanix", "prod", "Pending"));
  auto none = OpenKubernetesForward(base::Context::Background(), Opts(), kNoVariables);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "unable to forward service port: no controller pod found");

  server->Put(ControllerPod("c-2", "corvanix", "prod"));
  auto first = OpenKubernetesForward(base::Context::Background(), Opts(), kNoVariables);
  ASSERT_TRUE(first);
  // A port held by a live forward makes the second listen fail with the system's address-in-use
  // text.
  const std::string busy = std::to_string(first->forwarder->LocalPort());
  auto in_use = OpenKubernetesForward(base::Context::Background(), Opts(busy), kNoVariables);
  ASSERT_FALSE(in_use);
  EXPECT_EQ(in_use.error().message(), "unable to forward service port: unable to listen on port " +
                                          busy + ": Address already in use");

  // "http" fails the local-port parse, which is reported before any listener opens.
  auto bad_port = OpenKubernetesForward(base::Context::Background(), Opts("http"), kNoVariables);
  ASSERT_FALSE(bad_port);
  EXPECT_EQ(bad_port.error().message(),
            "unable to forward service port: unable to create port forwarder: invalid port "
            "\"http\"");

  KubernetesOpts missing = Opts();
  // A kubeconfig path that does not exist fails while the REST configuration loads, before any
  // request.
  missing.KubeConfig = dir / "nope";
  auto no_config = OpenKubernetesForward(base::Context::Background(), missing, kNoVariables);
  ASSERT_FALSE(no_config);
  EXPECT_EQ(no_config.error().message(),
            "unable to build kubernetes configuration from config path: open " + (dir / "nope") +
                ": no such file or directory");

  auto cancelled = base::Context::Background().WithCancel();
  cancelled.Cancel();
  // Cancelled before the call; the wrapping uses %w, so the error still reports itself as
  // cancelled.
  auto ended = OpenKubernetesForward(cancelled, Opts(), kNoVariables);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "unable to forward service port: context canceled");
  EXPECT_TRUE(ended.error().IsCanceled());
}

}  // namespace
}  // namespace client
