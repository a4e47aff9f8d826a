// Reaching a controller: mutual TLS from a profile made of generated
// certificates, the Unix socket, and Connect's choice between them, against
// the sandbox over loopback.
#include "client/connect.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "client/grpc_logs.h"
#include "pathutil/pathutil.h"
#include "rpc/conn.h"
#include "sandbox/test_sandbox.h"

namespace client {
namespace {

using namespace std::chrono_literals;
using sandbox::testing::ClusterMaterial;
using sandbox::testing::RunningSandbox;
using sandbox::testing::TempDir;

// The process's variables, in which the profile fixture sets CORVANIX_HOME.
const base::EnvView kProcessEnv{.getenv = base::ProcessGetenv};

// The gRPC status code UNAVAILABLE; every refused handshake and every address list that cannot
// connect is expected to end with it.
constexpr int kUnavailable = 14;

// Each test starts its own sandbox from prod_'s bundle, so profiles built from prod_ are the ones
// it accepts; the two generated key sets are made once and shared by the whole suite.
class ConnectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both sets carry the cluster name prod, so the refusal cases change which CA signs without
    // changing the server name that is checked.
    prod_ = new ClusterMaterial(ClusterMaterial::Generate("prod"));
    other_ = new ClusterMaterial(ClusterMaterial::Generate("prod"));
  }
  static void TearDownTestSuite() {
    delete prod_;
    delete other_;
  }
  void SetUp() override {
    // files_ is the per-test temporary directory, and the bundle must be written there before the
    // sandbox can start from it.
    prod_->WriteBundle(files_ / "bundle.zip");
    sb_.Start(files_ / "bundle.zip");
  }

  // Lists the nodes through a client made from `profile`.
  base::Result<GetNodesResponse> Nodes(const ClusterProfile& profile,
                                       const PortForwarder& forward = nullptr) {
    // A failed NewClient returns its error unchanged, so connect errors and RPC errors reach the
    // tests through the same result type.
    auto client = NewClient(ctx_, profile, forward);
    if (!client) return client.error();
    auto nodes = client->GetNodes(ctx_, {});
    // Close is checked even when GetNodes failed, so a client that cannot close fails the test on
    // either path.
    EXPECT_TRUE(client->Close());
    return nodes;
  }

  static ClusterMaterial* prod_;
  static ClusterMaterial* other_;  // another CA, same cluster name
  // Every call is bounded to 30 seconds, so a hung dial fails the test instead of blocking it.
  base::Context ctx_ = base::Context::Background().WithTimeout(30s);
  TempDir files_;
  RunningSandbox sb_;
};
// Null until SetUpTestSuite runs, which happens before any test body.
ClusterMaterial* ConnectTest::prod_ = nullptr;
ClusterMaterial* ConnectTest::other_ = nullptr;

TEST_F(ConnectTest, AProfileFromGeneratedCertificatesReachesTheController) {
  auto nodes = Nodes(prod_->Profile("prod", {"127.0.0.1"}, sb_.port()));
  ASSERT_TRUE(nodes) << nodes.error().message();
  EXPECT_EQ(nodes->nodes_size(), 3);

  // Credentials the controller issues reach it too.
  auto client = NewClient(ctx_, prod_->Profile("prod", {"127.0.0.1"}, sb_.port()));
  ASSERT_TRUE(client);
  CreateCredentialsRequest req;
  req.set_cluster("prod");
  auto creds = client->CreateCredentials(ctx_, req);
  ASSERT_TRUE(creds) << creds.error().message();
  // The issued pair chains to the same CA the profile was generated with.
  EXPECT_EQ(creds->ca(), prod_->ca);
  ClusterProfile issued = prod_->Profile("prod", {"127.0.0.1"}, sb_.port());
  // Only the client pair is replaced, so the CA and the expected server name stay those of prod_.
  issued.TLS->Cert = creds->cert();
  issued.TLS->Key = creds->key();
  EXPECT_TRUE(Nodes(issued));
}

TEST_F(ConnectTest, PeersThatDoNotProveThemselvesAreRefused) {
  struct Case {
    const char* label;
    ClusterProfile profile;
  };
  // The client pair is prod's, but the trusted CA is the other one, so the client rejects the
  // server's certificate.
  ClusterProfile foreign_server = prod_->Profile("prod", {"127.0.0.1"}, sb_.port());
  foreign_server.TLS->CA = other_->ca;
  // The client pair comes from the other CA while prod's CA is trusted, so it is the server's side
  // of the handshake that refuses.
  ClusterProfile foreign_client = other_->Profile("prod", {"127.0.0.1"}, sb_.port());
  foreign_client.TLS->CA = prod_->ca;
  // The staging profile still points at the sandbox, but the name it expects becomes
  // server.staging.
  const Case cases[] = {
      {"server certificate signed by another CA", foreign_server},
      {"server name other than server.<cluster>",
       prod_->Profile("staging", {"127.0.0.1"}, sb_.port())},
      {"client certificate signed by another CA", foreign_client},
  };
  for (const Case& c : cases) {
    auto nodes = Nodes(c.profile);
    ASSERT_FALSE(nodes) << c.label;
    // All three refusals, whichever side of the handshake refuses, are expected with the same
    // code.
    EXPECT_TRUE(nodes.error().Is(base::ErrorKind::kRpcStatus, kUnavailable))
        << c.label << ": " << nodes.error().message();
  }
}

TEST_F(ConnectTest, TheRPCLibraryPrintsNothingOnceSilenced) {
  // The log function is process-wide, so later tests in this binary also run with gRPC silenced.
  disableGRPCLogs();
  ClusterProfile foreign_server = prod_->Profile("prod", {"127.0.0.1"}, sb_.port());
  foreign_server.TLS->CA = other_->ca;
  ::testing::internal::CaptureStderr();
  auto nodes = Nodes(foreign_server);  // a failed handshake on both sides
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(nodes);
}

TEST_F(ConnectTest, AddressesAreTriedInTurn) {
  // Nothing listens on 127.0.0.2 and 127.0.0.3 (the sandbox is on 127.0.0.1).
  auto skipped = Nodes(prod_->Profile("prod", {"127.0.0.2", "127.0.0.1"}, sb_.port()));
  ASSERT_TRUE(skipped) << skipped.error().message();
  EXPECT_EQ(skipped->nodes_size(), 3);

  // When none connects, the call tells why.
  auto none = Nodes(prod_->Profile("prod", {"127.0.0.2", "127.0.0.3"}, sb_.port()));
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(base::ErrorKind::kRpcStatus, kUnavailable)) << none.error().message();
  // rfind at position 0 is a prefix test: the message must start with the gRPC-style status text.
  EXPECT_EQ(none.error().message().rfind("rpc error: code = Unavailable desc = ", 0), 0u)
      << none.error().message();

  // Trying stops with the context.
  auto cancelled = base::Context::Background().WithCancel();
  cancelled.Cancel();
  auto client =
      NewClient(cancelled, prod_->Profile("prod", {"127.0.0.2", "127.0.0.1"}, sb_.port()));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message(), "unable to connect to the API server: context canceled");
}

// A TCP listener on 127.0.0.2 at `port` that never accepts: with
// `fill_backlog`, its queue is full too, so a connection attempt is never
// answered (a black-holed host); else the connection is made but no TLS
// handshake ever answers it.
class SilentListener {
 public:
  SilentListener(std::uint16_t port, bool fill_backlog) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(0x7F000002);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // ok_ is false if socket, bind or listen failed; the test asserts on it before relying on the
    // silence.
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::listen(fd_, 0) == 0;
    // A queue of length 0 holds one connection; the next attempts wait.
    for (int i = 0; fill_backlog && ok_ && i < 2; ++i) {
      // Non-blocking so that connect returns at once; its result is not checked, since an attempt
      // left in progress is the expected outcome, and the fillers stay open to keep the queue
      // full.
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      fillers_.push_back(c);
      ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
  }
  ~SilentListener() {
    for (int c : fillers_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  // -1 keeps the destructor from closing anything when socket failed.
  int fd_ = -1;
  bool ok_ = false;
  std::vector<int> fillers_;
};

TEST_F(ConnectTest, AnAddressThatNeverAnswersLeavesTimeForTheNext) {
  // false: TCP connects but no TLS handshake ever answers; true: the TCP connection itself is
  // never answered.
  for (bool fill_backlog : {false, true}) {
    SilentListener silent(sb_.port(), fill_backlog);
    ASSERT_TRUE(silent.ok()) << fill_backlog;
    // Alone, the silent address holds the call until its deadline.
    auto short_ctx = base::Context::Background().WithTimeout(300ms);
    auto alone = NewClient(short_ctx, prod_->Profile("prod", {"127.0.0.2"}, sb_.port()));
    // NewClient succeeds without the address answering; the stall shows in the first RPC.
    ASSERT_TRUE(alone) << alone.error().message();
    auto stuck = alone->GetNodes(short_ctx, {});
    ASSERT_FALSE(stuck) << fill_backlog;
    EXPECT_EQ(stuck.error().message(),
              "rpc error: code = DeadlineExceeded desc = context deadline exceeded")
        << fill_backlog;
    EXPECT_TRUE(alone->Close());

    // First of two, it gets a share of the deadline only: the second
    // address answers before the call's deadline.
    auto ctx = base::Context::Background().WithTimeout(2s);
    auto client = NewClient(ctx, prod_->Profile("prod", {"127.0.0.2", "127.0.0.1"}, sb_.port()));
    ASSERT_TRUE(client) << fill_backlog << ": " << client.error().message();
    auto nodes = client->GetNodes(ctx, {});
    ASSERT_TRUE(nodes) << fill_backlog << ": " << nodes.error().message();
    EXPECT_EQ(nodes->nodes_size(), 3);
    EXPECT_TRUE(client->Close());
  }
}

TEST(DialContextTest, EachAddressButTheLastGetsABoundedShare) {
  using Clock = base::Context::Clock;
  // Time left until the deadline, measured after creation, which is why each bound allows about a
  // second of slack.
  const auto in = [](const base::Context& ctx) { return *ctx.Deadline() - Clock::now(); };
  const auto parent = base::Context::Background().WithTimeout(30s);
  // The last address gets the parent itself; the others a share of it.
  EXPECT_EQ(rpc::DialContext(parent, 1).Deadline(), parent.Deadline());
  EXPECT_LE(in(rpc::DialContext(parent, 2)), rpc::kDialTimeout);
  EXPECT_GT(in(rpc::DialContext(parent, 2)), rpc::kDialTimeout - 1s);
  // 30s left with a count of 6 gives a share just under 5s, which is 30s/6; with a count of 2 the
  // share is held at kDialTimeout.
  EXPECT_LE(in(rpc::DialContext(parent, 6)), 5s);
  EXPECT_GT(in(rpc::DialContext(parent, 6)), 4s);
  // Without a deadline, the share is the dial timeout.
  const auto endless = rpc::DialContext(base::Context::Background(), 3);
  ASSERT_TRUE(endless.Deadline());
  EXPECT_LE(in(endless), rpc::kDialTimeout);
  // A share ends with its parent.
  auto cancelled = parent.WithCancel();
  const auto share = rpc::DialContext(cancelled, 2);
  cancelled.Cancel();
  EXPECT_TRUE(share.Done());
}

TEST_F(ConnectTest, KubernetesProfilesGoThroughThePortForward) {
  // No hosts and port 0: with the Kubernetes platform, the address comes from the forward, not the
  // profile.
  ClusterProfile profile = prod_->Profile("prod", {}, 0);
  // Swarm is cleared, so Kubernetes is the only platform set.
  profile.Swarm.reset();
  profile.Kubernetes = reflect::Ref<KubernetesProfile>::Make({"kubeconfig", "corvanix", 0});

  // Records in `closed` that closing the client reached the forward's connector.
  struct Closer : Connector {
    explicit Closer(bool& closed) : closed(closed) {}
    base::Result<> Close() override {
      closed = true;
      return {};
    }
    bool& closed;
  };
  bool closed = false;
  PortForwardOptions seen;
  // Hands back the sandbox's loopback address as the forwarded one, so the client dials the
  // sandbox directly.
  PortForwarder forward = [&](const base::Context&,
                              const PortForwardOptions& o) -> base::Result<PortForward> {
    seen = o;
    return PortForward{"127.0.0.1:" + std::to_string(sb_.port()), std::make_unique<Closer>(closed)};
  };
  // The name checked stays server.prod although the address is 127.0.0.1.
  ASSERT_TRUE(Nodes(profile, forward));
  EXPECT_TRUE(closed);
  EXPECT_EQ(seen.cluster, "prod");
  EXPECT_EQ(seen.namespace_, "corvanix");
  // Ports reach the forwarder as decimal strings, so the profile's 0 becomes "0".
  EXPECT_EQ(seen.local_port, "0");
  // 55055 is not in the profile; NewClient supplies this target port itself.
  EXPECT_EQ(seen.target_port, "55055");

  PortForwarder failing = [](const base::Context&,
                             const PortForwardOptions&) -> base::Result<PortForward> {
    return base::Error("no controller pod found");
  };
  auto client = NewClient(ctx_, profile, failing);
  ASSERT_FALSE(client);
  // The forwarder's error is kept and prefixed with the Kubernetes context.
  EXPECT_EQ(client.error().message(), "unable to connect to kubernetes: no controller pod found");
}

// Connect with the configuration directory in a temporary directory.
class ConnectProfileTest : public ConnectTest {
 protected:
  // CORVANIX_HOME is saved and pointed at home_, so Connect reads profiles from the temporary
  // directory; TearDown restores it, or unsets it if it was unset.
  void SetUp() override {
    ConnectTest::SetUp();
    const char* old = getenv("CORVANIX_HOME");
    old_home_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("CORVANIX_HOME", home_.path().c_str(), 1);
  }
  void TearDown() override {
    if (old_home_) {
      setenv("CORVANIX_HOME", old_home_->c_str(), 1);
    } else {
      unsetenv("CORVANIX_HOME");
    }
  }

  TempDir home_;
  std::optional<std::string> old_home_;
};

TEST_F(ConnectProfileTest, ConnectReadsTheNamedProfile) {
  // The file is named <cluster>.yaml, which is where Connect looks for the cluster prod.
  ASSERT_TRUE(prod_->Profile("prod", {"127.0.0.1"}, sb_.port()).Store(home_ / "prod.yaml"));
  // An empty socket path makes Connect read the named profile.
  auto client = Connect(ctx_, "prod", "", kProcessEnv);
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_TRUE(client->GetNodes(ctx_, {}));
  EXPECT_TRUE(client->Close());
}

TEST_F(ConnectProfileTest, ConnectFailuresNestTheirCauses) {
  ClusterProfile mismatched = prod_->Profile("prod", {"127.0.0.1"}, sb_.port());
  // The key is other_'s while the certificate is prod_'s, so the pair fails to load before any
  // dial.
  mismatched.TLS->Key = other_->client_key;
  ASSERT_TRUE(mismatched.Store(home_ / "mismatched.yaml"));
  // Swarm hosts but no tls section: the YAML decodes, and Validate rejects it for the missing TLS.
  home_.Write("broken.yaml", "cluster_name: broken\nswarm:\n  hosts: [a]\n");

  struct Case {
    const char* cluster;
    std::string want;
  };
  const Case cases[] = {
      {"mismatched",
       "unable to connect to Corvanix Control API: unable to load tls certificates: tls: private "
       "key does not match public key"},
      {"broken",
       R"(no valid cluster configuration found for cluster "broken": invalid configuration: )"
       "missing tls configuration"},
  };
  for (const Case& c : cases) {
    auto client = Connect(ctx_, c.cluster, "", kProcessEnv);
    ASSERT_FALSE(client) << c.cluster;
    EXPECT_EQ(client.error().message(), c.want) << c.cluster;
  }
}

TEST_F(ConnectProfileTest, WithoutAProfileConnectFallsBackToTheLocalSockets) {
  // A socket at either default path would make the fallback succeed, so the expected failure only
  // holds without them.
  if (pathutil::Find({std::string(kDefaultSocketPaths[0]), std::string(kDefaultSocketPaths[1])})) {
    GTEST_SKIP() << "a default socket exists here";
  }
  auto client = Connect(ctx_, "", "", kProcessEnv);
  ASSERT_FALSE(client);
  // An empty cluster name resolves to default, so the missing file is default.yaml.
  EXPECT_EQ(client.error().message(),
            "unable to find config \"" + (home_ / "default.yaml") +
                "\" and failed to connect to socket: unable to find a valid socket");
}

TEST_F(ConnectProfileTest, AGivenSocketIsUsedWithoutReadingAnyProfile) {
  // This profile cannot be parsed; a successful Connect below shows that a given socket never
  // reads it.
  home_.Write("broken.yaml", "not: [a profile");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The sandbox's directory holds its socket, cvx.sock.
  ASSERT_EQ(chdir(sb_.dir.path().c_str()), 0);
  // Relative: made absolute against the current directory before dialling.
  auto client = Connect(ctx_, "broken", "cvx.sock", kProcessEnv);
  // Restored right after Connect, so a failed assertion below does not leave the process in the
  // sandbox's directory.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_TRUE(client->GetNodes(ctx_, {}));
  EXPECT_TRUE(client->Close());

  // Without a socket, the same cluster name goes through the profile and fails on it.
  auto missing = Connect(ctx_, "broken", "", kProcessEnv);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message().rfind(
                R"(no valid cluster configuration found for cluster "broken": )", 0),
            0u);
}

}  // namespace
}  // namespace client
