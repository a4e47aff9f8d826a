// The transport against gRPC C++ servers in this process: what the TLS
// channel refuses, how an unanswered connection or call ends, large
// responses, and statuses as the server wrote them.
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "client/api.grpc.pb.h"
#include "client/connect.h"
#include "sandbox/test_sandbox.h"
#include "testing/silent_server.h"
#include "tlsutil/generate.h"

namespace client {
namespace {

using namespace std::chrono_literals;
using sandbox::testing::ClusterMaterial;
using sandbox::testing::RunningSandbox;
using sandbox::testing::TempDir;

constexpr int kUnavailable = 14;

// The material of cluster "prod", plus a server certificate of the same CA
// that expired an hour ago.
struct Material {
  ClusterMaterial good;
  ClusterMaterial expired;
};

Material Generate() {
  const tlsutil::ExtKeyUsage server[] = {tlsutil::ExtKeyUsage::kServerAuth};
  const tlsutil::ExtKeyUsage client[] = {tlsutil::ExtKeyUsage::kClientAuth};
  auto ca_key = tlsutil::GeneratePrivateKeyOfType(tlsutil::kECDSA, 256);
  auto ca = tlsutil::GenerateCA(ca_key->key, 24h);
  auto srv = tlsutil::GenerateCert(ca_key->key, *ca, 24h, "server.prod", server);
  auto old = tlsutil::GenerateCert(ca_key->key, *ca, -1h, "server.prod", server);
  auto cli = tlsutil::GenerateCert(ca_key->key, *ca, 24h, "client.prod", client);
  EXPECT_TRUE(srv && old && cli);
  Material m;
  m.good = {*ca, ca_key->pem, srv->cert_pem, srv->key_pem, cli->cert_pem, cli->key_pem};
  m.expired = m.good;
  m.expired.srv_crt = old->cert_pem;
  m.expired.srv_key = old->key_pem;
  return m;
}

// A gRPC C++ server on 127.0.0.1 with the material's server certificate,
// requiring client certificates, serving `service`.
std::unique_ptr<grpc::Server> Serve(const ClusterMaterial& m, grpc::Service& service, int* port) {
  grpc::SslServerCredentialsOptions ssl(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  ssl.pem_root_certs = m.ca;
  ssl.pem_key_cert_pairs.push_back({m.srv_key, m.srv_crt});
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(ssl), port);
  builder.RegisterService(&service);
  return builder.BuildAndStart();
}

// A controller whose GetNodes never answers until the caller goes away, and
// whose RemoveNode fails with a text beyond ASCII.
class StallingController final : public API::Service {
 public:
  grpc::Status GetNodes(grpc::ServerContext* ctx, const GetNodesRequest*,
                        GetNodesResponse*) override {
    {
      std::lock_guard lock(mu_);
      entered_ = true;
    }
    cv_.notify_all();
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!ctx->IsCancelled() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    {
      std::lock_guard lock(mu_);
      seen_cancelled_ = ctx->IsCancelled();
    }
    cv_.notify_all();
    return grpc::Status(grpc::StatusCode::CANCELLED, "gone");
  }
  grpc::Status RemoveNode(grpc::ServerContext*, const RemoveNodeRequest* req,
                          google::protobuf::Empty*) override {
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "nœud «" + req->id() + "» introuvable ✔ 100%");
  }

  bool Entered() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return entered_; });
  }
  // Whether the server saw the call cancelled (the client reset the stream).
  bool SawCancel() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return seen_cancelled_; });
  }
  void Reset() {
    std::lock_guard lock(mu_);
    entered_ = seen_cancelled_ = false;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool seen_cancelled_ = false;
};

class TransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { material_ = new Material(Generate()); }
  static void TearDownTestSuite() { delete material_; }

  static Material* material_;
};
Material* TransportTest::material_ = nullptr;

TEST_F(TransportTest, ServersThatDoNotProveThemselvesAreRefused) {
  StallingController good_service, expired_service;
  int good_port = 0, expired_port = 0;
  auto good = Serve(material_->good, good_service, &good_port);
  auto expired = Serve(material_->expired, expired_service, &expired_port);
  ASSERT_TRUE(good && expired);
  const ClusterMaterial other = ClusterMaterial::Generate("prod");

  struct Case {
    const char* label;
    ClusterProfile profile;
    std::string reason;
  };
  ClusterProfile wrong_ca = material_->good.Profile("prod", {"127.0.0.1"}, good_port);
  wrong_ca.TLS->CA = other.ca;
  const Case cases[] = {
      {"another CA", wrong_ca, "tls: failed to verify certificate: "},
      {"another server name", material_->good.Profile("staging", {"127.0.0.1"}, good_port),
       "hostname mismatch"},
      {"an expired certificate", material_->expired.Profile("prod", {"127.0.0.1"}, expired_port),
       "certificate has expired"},
  };
  for (const Case& c : cases) {
    auto ctx = base::Context::Background().WithTimeout(30s);
    auto client = NewClient(ctx, c.profile);
    ASSERT_TRUE(client) << c.label;
    auto nodes = client->GetNodes(ctx, {});
    ASSERT_FALSE(nodes) << c.label;
    EXPECT_TRUE(nodes.error().Is(base::ErrorKind::kRpcStatus, kUnavailable))
        << c.label << ": " << nodes.error().message();
    EXPECT_NE(nodes.error().message().find(c.reason), std::string::npos)
        << c.label << ": " << nodes.error().message();
  }
  good->Shutdown();
  expired->Shutdown();
}

TEST_F(TransportTest, UnansweredConnectionsAndCallsEndWithTheContext) {
  // Accepts TCP and never speaks TLS.
  cvxtest::SilentServer silent;
  ASSERT_TRUE(silent.ok());

  StallingController service;
  int port = 0;
  auto server = Serve(material_->good, service, &port);
  ASSERT_TRUE(server);

  struct Case {
    const char* label;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"no TLS handshake", silent.port()},
      {"no answer to the call", static_cast<std::uint16_t>(port)},
  };
  for (const Case& c : cases) {
    service.Reset();
    auto client =
        NewClient(base::Context(), material_->good.Profile("prod", {"127.0.0.1"}, c.port));
    ASSERT_TRUE(client) << c.label;

    // The deadline.
    auto start = std::chrono::steady_clock::now();
    auto nodes = client->GetNodes(base::Context::Background().WithTimeout(300ms), {});
    ASSERT_FALSE(nodes) << c.label;
    EXPECT_EQ(nodes.error().message(),
              "rpc error: code = DeadlineExceeded desc = context deadline exceeded")
        << c.label;
    EXPECT_TRUE(nodes.error().HasKind(base::ErrorKind::kDeadline)) << c.label;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.label;
    if (c.port == port) {
      EXPECT_TRUE(service.SawCancel()) << c.label << ": stream not reset";
    }

    // Cancelling, once the call is under way.
    service.Reset();
    auto ctx = base::Context::Background().WithTimeout(30s);
    std::thread canceller([&, seen = silent.received()] {
      if (c.port == port) {
        service.Entered();
      } else {
        silent.WaitForBytesBeyond(seen, 10s);  // the client's hello
      }
      ctx.Cancel();
    });
    start = std::chrono::steady_clock::now();
    nodes = client->GetNodes(ctx, {});
    canceller.join();
    ASSERT_FALSE(nodes) << c.label;
    EXPECT_EQ(nodes.error().message(), "rpc error: code = Canceled desc = context canceled")
        << c.label;
    EXPECT_TRUE(nodes.error().IsCanceled()) << c.label;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.label;
    if (c.port == port) {
      EXPECT_TRUE(service.SawCancel()) << c.label << ": stream not reset";
    }
  }
  server->Shutdown();
}

TEST_F(TransportTest, StatusesAsTheServerWroteThem) {
  StallingController service;
  int port = 0;
  auto server = Serve(material_->good, service, &port);
  ASSERT_TRUE(server);
  auto ctx = base::Context::Background().WithTimeout(30s);
  // Gone before the server stops: a server's graceful stop waits for the
  // connections it still has.
  auto client =
      std::make_optional(NewClient(ctx, material_->good.Profile("prod", {"127.0.0.1"}, port)));
  ASSERT_TRUE(*client);
  RemoveNodeRequest req;
  req.set_id("n°1");
  auto removed = (*client)->RemoveNode(ctx, req);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(),
            "rpc error: code = NotFound desc = nœud «n°1» introuvable ✔ 100%");
  EXPECT_TRUE(removed.error().Is(base::ErrorKind::kRpcStatus, 5));
  client.reset();

  // Settings written by hand, in PEM only, make the same channel.
  tlsutil::Settings pem{.cert_chain = material_->good.client_crt,
                        .private_key = material_->good.client_key,
                        .roots = material_->good.ca,
                        .server_name = "server.prod"};
  {
    auto channel = OpenChannel("127.0.0.1:" + std::to_string(port), &pem);
    ASSERT_TRUE(channel) << channel.error().message();
    Client by_hand(*channel, nullptr);
    auto again = by_hand.RemoveNode(ctx, req);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), removed.error().message());
  }
  server->Shutdown();
}

// A controller that answers GetNodes with one node.
class OneNodeController final : public API::Service {
  grpc::Status GetNodes(grpc::ServerContext*, const GetNodesRequest*,
                        GetNodesResponse* resp) override {
    resp->add_nodes()->set_id("n1");
    return grpc::Status::OK;
  }
};

TEST_F(TransportTest, AConnectionTheServerClosedIsMadeAgain) {
  TempDir dir;
  OneNodeController controller;
  auto serve = [&] {
    grpc::ServerBuilder builder;
    builder.AddListeningPort("unix:" + (dir / "c.sock"), grpc::InsecureServerCredentials());
    builder.RegisterService(&controller);
    return builder.BuildAndStart();
  };
  auto server = serve();
  ASSERT_TRUE(server);
  auto ctx = base::Context::Background().WithTimeout(30s);
  auto client = NewUNIXClient(ctx, dir / "c.sock");
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->GetNodes(ctx, {}));

  // Stopped while the client is idle, and started again.
  server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(100));
  server.reset();
  server = serve();
  ASSERT_TRUE(server);
  auto nodes = client->GetNodes(ctx, {});
  ASSERT_TRUE(nodes) << nodes.error().message();
  EXPECT_EQ(nodes->nodes(0).id(), "n1");
  client = base::Error("closed");
  server->Shutdown();
}

TEST_F(TransportTest, LargeResponsesOverTLSWithinTheLimit) {
  TempDir files;
  material_->good.WriteBundle(files / "bundle.zip");
  RunningSandbox sb;
  sb.Start(files / "bundle.zip");
  auto ctx = base::Context::Background().WithTimeout(30s);
  auto client = NewClient(ctx, material_->good.Profile("prod", {"127.0.0.1"}, sb.port()));
  ASSERT_TRUE(client);
  ApplyStaticRequest big;
  big.set_config(R"({"blob":")" + std::string(6 << 20, 'x') + R"("})");
  ASSERT_TRUE(client->ApplyStatic(ctx, big));

  auto whole = client->GetStaticConfiguration(ctx, {});
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(whole->config(), big.config());

  auto limited =
      client->GetStaticConfiguration(ctx, {}, CallOptions{.max_receive_message_size = 1 << 20});
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().message(),
            "rpc error: code = ResourceExhausted desc = grpc: received message larger than max (" +
                std::to_string(big.config().size() + 5) + " vs. 1048576)");
  // The connection still serves calls.
  auto nodes = client->GetNodes(ctx, {});
  ASSERT_TRUE(nodes) << nodes.error().message();
  EXPECT_EQ(nodes->nodes_size(), 3);
}

}  // namespace
}  // namespace client
