// Port-forwarding through the fake API server to a local echo service.
#include "kube/portforward.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include "kube/status.h"
#include "testing/background.h"
#include "testing/temp_dir.h"

#include "kube/testing/fake_apiserver.h"
#include "kube/testing/kube_test_util.h"

namespace kube {
namespace {

using testing::Certs;
using testing::EchoServer;
using testing::FakeApiServer;

struct PortForwardTest : ::testing::Test {
  void SetUp() override {
    auto c = Certs::Generate();
    ASSERT_TRUE(c);
    auto s =
        FakeApiServer::Start({.cert_pem = c->server_cert, .key_pem = c->server_key, .token = "t"});
    ASSERT_TRUE(s);
    server = std::move(*s);
    server->SetForwardTarget(echo.port());
    RestConfig rc;
    rc.server = server->url();
    rc.ca_pem = c->ca;
    rc.token = "t";
    auto cl = Client::New(rc);
    ASSERT_TRUE(cl);
    client = *cl;
  }
  base::Result<std::unique_ptr<PortForwarder>> Forward(std::uint16_t local = 0) {
    return PortForwarder::Start(
        base::Context::Background().WithTimeout(std::chrono::seconds(20)), client,
        {.namespace_ = "corvanix", .pod = "c-1", .local_port = local, .remote_port = 55055});
  }
  // A forward whose credential comes from the exec plugin `plugin`.
  base::Result<std::unique_ptr<PortForwarder>> ForwardWithPlugin(const std::string& plugin) {
    RestConfig rc = client->config();
    rc.token.clear();
    rc.exec = ExecConfig{.command = plugin,
                         .api_version = "client.authentication.k8s.io/v1",
                         .interactive_mode = "Never"};
    CVX_ASSIGN(cl, Client::New(rc));
    return PortForwarder::Start(
        base::Context::Background().WithTimeout(std::chrono::seconds(20)), cl,
        {.namespace_ = "corvanix", .pod = "c-1", .local_port = 0, .remote_port = 55055});
  }
  // Sends `text` through the forward (from another thread, so that neither
  // direction waits for the other) and reads as much back.
  static std::string RoundTrip(std::uint16_t port, const std::string& text) {
    int fd = testing::Dial(port);
    if (fd < 0) return "<no connection>";
    std::thread writer([fd, &text] {
      std::size_t sent = 0;
      while (sent < text.size()) {
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    });
    std::string got = testing::ReadN(fd, text.size());
    writer.join();
    ::close(fd);
    return got;
  }

  EchoServer echo;
  std::unique_ptr<FakeApiServer> server;
  std::shared_ptr<Client> client;
};

TEST_F(PortForwardTest, WebSocketCarriesEachConnection) {
  auto fwd = Forward();
  ASSERT_TRUE(fwd) << fwd.error().message();
  const std::uint16_t port = (*fwd)->LocalPort();
  EXPECT_NE(port, 0);
  // Large enough to span many frames both ways.
  std::string big(300 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(RoundTrip(port, "hello"), "hello");
  EXPECT_EQ(RoundTrip(port, big), big);
  EXPECT_EQ(server->ForwardedConnections(), 2);
  EXPECT_FALSE((*fwd)->LastError());
  const auto requests = server->Requests();
  EXPECT_EQ(requests.back().target, "/api/v1/namespaces/corvanix/pods/c-1/portforward?ports=55055");
  EXPECT_EQ(requests.back().authorization, "Bearer t");
  EXPECT_FALSE((*fwd)->UsingSpdy());

  (*fwd)->Stop();
  EXPECT_EQ(testing::Dial(port), -1);
}

TEST_F(PortForwardTest, ErrorChannelBecomesTheConnectionsError) {
  server->SetForwardTarget(testing::ClosedPort());
  auto fwd = Forward();
  ASSERT_TRUE(fwd);
  EXPECT_EQ(RoundTrip((*fwd)->LocalPort(), "hello"), "");
  auto err = (*fwd)->LastError();
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->message().starts_with("error forwarding port 55055 to pod")) << err->message();
}

// The first upgrade is made before the forward reports ready: a refusal
// fails the start with the server's Status, a silence with the deadline.
TEST_F(PortForwardTest, FirstUpgradeBeforeReadiness) {
  server->SetUpgradeFault(FakeApiServer::UpgradeFault::kForbidden);
  auto refused = Forward();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "unable to upgrade the connection: pods \"c-1\" is forbidden: User \"t\" cannot "
            "create resource \"pods/portforward\" in API group \"\" in the namespace "
            "\"corvanix\"");
  EXPECT_TRUE(IsForbidden(refused.error()));

  // Refused WebSocket, then refused SPDY: the SPDY answer is what is said.
  server->SetUpgradeFault(FakeApiServer::UpgradeFault::kNone);
  server->RefuseWebSocket(true);
  server->SetUpgradeFault(FakeApiServer::UpgradeFault::kForbidden, 1);
  auto spdy_refused = Forward();
  ASSERT_FALSE(spdy_refused);
  EXPECT_TRUE(IsForbidden(spdy_refused.error())) << spdy_refused.error().message();
  server->RefuseWebSocket(false);
  server->SetUpgradeFault(FakeApiServer::UpgradeFault::kNone);

  server->NeverAnswerUpgrade(true);
  const auto start = std::chrono::steady_clock::now();
  auto silent = PortForwarder::Start(
      base::Context::Background().WithTimeout(std::chrono::milliseconds(300)), client,
      {.namespace_ = "corvanix", .pod = "c-1", .local_port = 0, .remote_port = 55055});
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().message(), "context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  auto cancelled = base::Context::Background().WithCancel();
  std::thread cancel([cancelled] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancelled.Cancel();
  });
  auto interrupted = PortForwarder::Start(
      cancelled, client,
      {.namespace_ = "corvanix", .pod = "c-1", .local_port = 0, .remote_port = 55055});
  cancel.join();
  ASSERT_FALSE(interrupted);
  EXPECT_TRUE(interrupted.error().IsCanceled());
}

// After readiness, a connection whose stream fails keeps the forward's own
// error: what the server said, or what was wrong with the stream.
TEST_F(PortForwardTest, FailuresAfterReadiness) {
  using Fault = FakeApiServer::UpgradeFault;
  const struct {
    Fault fault;
    int after;  // upgrades that succeed first (the one before readiness included)
    const char* want;
    bool spdy = false;  // the WebSocket is refused
  } cases[] = {
      {Fault::kForbidden, 1, "unable to upgrade the connection: pods \"c-1\" is forbidden"},
      {Fault::kCloseAfter101, 0, "the port-forward stream failed: "},
      {Fault::kJunkAfter101, 0, "the port-forward stream failed: "},
      {Fault::kOversizedFrame, 0, "the port-forward stream failed: "},
      {Fault::kCloseAfter101, 0, "the port-forward session failed: ", /*spdy=*/true},
  };
  for (const auto& c : cases) {
    SetUp();
    server->RefuseWebSocket(c.spdy);
    server->SetUpgradeFault(c.fault, c.after);
    auto fwd = Forward();
    ASSERT_TRUE(fwd) << c.want << ": " << fwd.error().message();
    // With a fault from the second upgrade on, the first connection still
    // goes through on the stream opened before readiness.
    if (c.after > 0) {
      EXPECT_EQ(RoundTrip((*fwd)->LocalPort(), "first"), "first");
    }
    EXPECT_EQ(RoundTrip((*fwd)->LocalPort(), "hello"), "") << c.want;
    auto err = (*fwd)->TakeLastError();
    ASSERT_TRUE(err) << c.want;
    EXPECT_TRUE(err->message().starts_with(c.want)) << err->message();
    EXPECT_FALSE((*fwd)->TakeLastError());
  }
}

// A credential refreshed on the forward's own thread that is of the wrong
// shape fails that connection with the plugin's error; the forward lives on.
TEST_F(PortForwardTest, CredentialRefreshOnTheForwardThread) {
  cvxtest::TempDir dir;
  ASSERT_TRUE(dir.Write("plugin", R"(#!/bin/sh
d=$(dirname "$0"); n=$(cat "$d/count" 2>/dev/null || echo 0); n=$((n+1)); echo $n > "$d/count"
if [ $n = 1 ]; then
  echo '{"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1","status":{"token":"t","expirationTimestamp":"2001-01-01T00:00:00Z"}}'
else
  echo '{"kind": 5}'
fi
)"));
  ::chmod((dir / "plugin").c_str(), 0755);
  auto fwd = ForwardWithPlugin(dir / "plugin");
  ASSERT_TRUE(fwd) << fwd.error().message();
  EXPECT_EQ(RoundTrip((*fwd)->LocalPort(), "first"), "first");  // the stream opened at start
  EXPECT_EQ(RoundTrip((*fwd)->LocalPort(), "second"), "");
  // The fault can be recorded a moment after the local side sees its
  // connection end, on a loaded machine.
  std::optional<base::Error> err;
  cvxtest::WaitUntil([&] { return (err = (*fwd)->TakeLastError()).has_value(); },
                     std::chrono::seconds(10));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "exec plugin \"" + (dir / "plugin") + "\": kind must be a string");
  EXPECT_EQ(RoundTrip((*fwd)->LocalPort(), "third"), "");
}

// A connection whose credential is being refreshed does not hold up the
// others: the plugin's second run waits until the test lets it go, and a
// connection made before it still carries bytes meanwhile.
TEST_F(PortForwardTest, OtherConnectionsCarryOnWhileOneDials) {
  cvxtest::TempDir dir;
  ASSERT_TRUE(dir.Write("plugin", R"(#!/bin/sh
d=$(dirname "$0"); n=$(cat "$d/count" 2>/dev/null || echo 0); n=$((n+1)); echo $n > "$d/count"
if [ $n = 1 ]; then
  echo '{"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1","status":{"token":"t","expirationTimestamp":"2001-01-01T00:00:00Z"}}'
  exit 0
fi
touch "$d/started"
while [ ! -e "$d/go" ]; do sleep 0.05; done
echo '{"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1","status":{"token":"t"}}'
)"));
  ::chmod((dir / "plugin").c_str(), 0755);
  auto fwd = ForwardWithPlugin(dir / "plugin");
  ASSERT_TRUE(fwd) << fwd.error().message();
  const std::uint16_t port = (*fwd)->LocalPort();

  const int first = testing::Dial(port);  // carried by the stream opened at start
  ASSERT_GE(first, 0);
  ASSERT_EQ(::send(first, "one", 3, MSG_NOSIGNAL), 3);
  EXPECT_EQ(testing::ReadN(first, 3), "one");

  std::string second;
  std::thread waiting([&] { second = RoundTrip(port, "two"); });
  ASSERT_TRUE(cvxtest::WaitUntil([&] { return dir.Exists("started"); }, std::chrono::seconds(10)));
  ASSERT_EQ(::send(first, "more", 4, MSG_NOSIGNAL), 4);
  EXPECT_EQ(testing::ReadN(first, 4), "more");  // while the plugin runs
  ASSERT_TRUE(dir.Write("go", ""));
  waiting.join();
  ::close(first);
  EXPECT_EQ(second, "two");
  EXPECT_FALSE((*fwd)->LastError()) << (*fwd)->LastError()->message();
}

TEST_F(PortForwardTest, LocalPortInUse) {
  auto first = Forward();
  ASSERT_TRUE(first);
  const std::uint16_t port = (*first)->LocalPort();
  auto second = Forward(port);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(),
            "unable to listen on port " + std::to_string(port) + ": Address already in use");
}

TEST_F(PortForwardTest, SpdyWhenTheWebSocketIsRefused) {
  server->RefuseWebSocket(true);
  auto fwd = Forward();
  ASSERT_TRUE(fwd);
  EXPECT_EQ(RoundTrip((*fwd)->LocalPort(), "over spdy"), "over spdy");
  EXPECT_EQ(RoundTrip((*fwd)->LocalPort(), "again"), "again");
  EXPECT_TRUE((*fwd)->UsingSpdy()) << ((*fwd)->LastError() ? (*fwd)->LastError()->message() : "");

  // The pod side's error, sent after the data stream ended, is recorded by
  // the time the local side sees its connection end.
  server->SetForwardTarget(testing::ClosedPort());
  EXPECT_EQ(RoundTrip((*fwd)->LocalPort(), "hello"), "");
  auto err = (*fwd)->TakeLastError();
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->message().starts_with("error forwarding port 55055 to pod")) << err->message();
}

TEST(ChannelReaderTest, DemultiplexesAndBoundsTheErrorText) {
  using namespace std::string_literals;
  ChannelReader reader;
  EXPECT_EQ(*reader.Take(""), "");
  EXPECT_EQ(*reader.Take("\x00\x50\x00"
                         "abc"s),
            "abc");  // port prefix, then data
  EXPECT_EQ(*reader.Take("\x00"
                         "def"s),
            "def");
  EXPECT_EQ(*reader.Take("\x07"
                         "anything"s),
            "");  // other channels are ignored
  EXPECT_EQ(*reader.Take("\x01\x50\x00oops"s), "");
  EXPECT_EQ(reader.error_text(), "oops");
  // A server that never stops sending error text costs a bounded amount.
  const std::string chunk = "\x01"s + std::string(ChannelReader::kMaxErrorText / 3, 'e');
  for (int i = 0; i < 10; i++) ASSERT_TRUE(reader.Take(chunk));
  EXPECT_EQ(reader.error_text().size(), ChannelReader::kMaxErrorText);

  ChannelReader short_prefix;
  auto bad = short_prefix.Take("\x00\x50"s);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid port prefix on the port-forward stream");
}

}  // namespace
}  // namespace kube
