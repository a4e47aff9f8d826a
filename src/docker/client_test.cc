// The Engine client against a fake Engine: a Beast server on a Unix socket
// or on loopback TCP with TLS, answering as the test scripts it and keeping
// the requests it saw.
#include "docker/client.h"
// The fake Engine's header must come before every OpenSSL header.
#include "docker/fake_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "testing/background.h"
#include "testing/temp_dir.h"
#include "tlsutil/generate.h"

namespace docker {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

using namespace fake;

Getenv Env(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::string() : it->second;
  };
}

constexpr const char* kManagerFilter = "filters=%7B%22role%22%3A%7B%22manager%22%3Atrue%7D%7D";

TEST(EndpointFromEnvTest, Hosts) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> env;
    std::string want;  // kind|path-or-host|port|base|tls|version, or "error: TEXT"
  } cases[] = {
      {"default socket", {}, "unix|/var/run/docker.sock|||0|"},
      {"socket", {{"DOCKER_HOST", "unix://run/d.sock"}}, "unix|run/d.sock|||0|"},
      {"tcp default port", {{"DOCKER_HOST", "tcp://127.0.0.1"}}, "tcp|127.0.0.1|2375||0|"},
      {"tls default port",
       {{"DOCKER_HOST", "tcp://127.0.0.1"}, {"DOCKER_TLS_VERIFY", "0"}},
       "tcp|127.0.0.1|2376||1|"},
      {"tls by DOCKER_TLS",
       {{"DOCKER_HOST", "tcp://[::1]"}, {"DOCKER_TLS", "1"}},
       "tcp|::1|2376||1|"},
      {"ipv6 with port and base path",
       {{"DOCKER_HOST", "tcp://[::1]:4243/engine/"}},
       "tcp|::1|4243|/engine|0|"},
      {"no host is this machine", {{"DOCKER_HOST", "tcp://:2375"}}, "tcp|127.0.0.1|2375||0|"},
      {"ipv6 without brackets is all address", {{"DOCKER_HOST", "tcp://::1"}}, "tcp|::1|2375||0|"},
      {"text after the brackets",
       {{"DOCKER_HOST", "tcp://[::1]x"}},
       "error: unable to parse docker host `tcp://[::1]x`"},
      {"fixed version", {{"DOCKER_API_VERSION", " v1.40 "}}, "unix|/var/run/docker.sock|||0|1.40"},
      {"bad version", {{"DOCKER_API_VERSION", "one"}}, "error: invalid API version \"one\""},
      {"no scheme",
       {{"DOCKER_HOST", "127.0.0.1:2375"}},
       "error: unable to parse docker host `127.0.0.1:2375`"},
      {"empty address", {{"DOCKER_HOST", "tcp://"}}, "error: unable to parse docker host `tcp://`"},
      {"bad port",
       {{"DOCKER_HOST", "tcp://127.0.0.1:99999"}},
       "error: unable to parse docker host `tcp://127.0.0.1:99999`"},
      {"ssh",
       {{"DOCKER_HOST", "ssh://u@127.0.0.1"}},
       "error: unsupported protocol \"ssh\" in docker host `ssh://u@127.0.0.1`"},
      {"socket path too long",
       {{"DOCKER_HOST", "unix:///" + std::string(120, 'x')}},
       "error: unix socket path \"/" + std::string(120, 'x') + "\" is too long"},
  };
  for (const auto& c : cases) {
    auto e = EndpointFromEnv(Env(c.env));
    std::string got;
    if (!e) {
      got = "error: " + e.error().message();
    } else {
      const bool unix = e->kind == Endpoint::Kind::kUnix;
      got = std::string(unix ? "unix" : "tcp") + "|" + (unix ? e->path : e->host) + "|" + e->port +
            "|" + e->base_path + "|" + (e->tls ? "1" : "0") + "|" + e->api_version;
    }
    EXPECT_EQ(got, c.want) << c.label;
  }
}

class ClientTest : public ::testing::Test {
 protected:
  std::string Socket() const { return dir_ / "docker.sock"; }
  Client UnixClient(std::map<std::string, std::string> env = {}) {
    env["DOCKER_HOST"] = "unix://" + Socket();
    auto e = EndpointFromEnv(Env(env));
    EXPECT_TRUE(e) << base::ErrorText(e);
    return Client(*e);
  }
  cvxtest::TempDir dir_;
};

TEST_F(ClientTest, NegotiatesThroughPingThenListsNodes) {
  FakeEngine engine(Socket(), [](const Request& req) -> std::optional<Reply> {
    if (req.target() == "/_ping") return Json(http::status::ok, "", "1.41");
    return Json(http::status::ok, R"([{"ID":"n2","Spec":{}},{"ID":"n1"}])");
  });
  Client client = UnixClient();
  auto ids = client.NodeIDs(base::Context::Background(), "manager");
  ASSERT_TRUE(ids) << ids.error().message();
  EXPECT_EQ(*ids, (std::vector<std::string>{"n2", "n1"}));
  EXPECT_EQ(client.APIVersion(), "1.41");
  EXPECT_EQ(engine.Seen(), (std::vector<std::string>{"HEAD /_ping api.moby.localhost",
                                                     std::string("GET /v1.41/nodes?") +
                                                         kManagerFilter + " api.moby.localhost"}));
}

TEST_F(ClientTest, NegotiationCases) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> env;
    bool head_fails;
    const char* daemon_version;
    std::vector<std::string> want;
  } cases[] = {
      {"newer daemon: our newest", {}, false, "1.52", {"HEAD /_ping", "GET /v1.47/nodes"}},
      {"HEAD refused: GET ping",
       {},
       true,
       "1.40",
       {"HEAD /_ping", "GET /_ping", "GET /v1.40/nodes"}},
      {"no header: our newest", {}, false, "", {"HEAD /_ping", "GET /v1.47/nodes"}},
      {"fixed version: no ping",
       {{"DOCKER_API_VERSION", "1.43"}},
       false,
       "1.41",
       {"GET /v1.43/nodes"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(Socket());
    FakeEngine engine(Socket(), [&](const Request& req) -> std::optional<Reply> {
      if (req.target() == "/_ping") {
        if (c.head_fails && req.method() == http::verb::head) {
          return Json(http::status::method_not_allowed, "");
        }
        Reply r = Json(http::status::ok, "OK");
        if (*c.daemon_version) {
          r.set("Api-Version", c.daemon_version);
        } else {
          r.erase("Api-Version");
        }
        return r;
      }
      return Json(http::status::ok, "[]");
    });
    Client client = UnixClient(c.env);
    auto ids = client.NodeIDs(base::Context::Background(), "");
    ASSERT_TRUE(ids) << c.label << ": " << ids.error().message();
    EXPECT_TRUE(ids->empty());
    std::vector<std::string> seen;
    for (const auto& s : engine.Seen())
      seen.push_back(s.substr(0, s.find_first_of("? ", s.find(' ') + 1)));
    EXPECT_EQ(seen, c.want) << c.label;
  }
}

TEST_F(ClientTest, ErrorAnswers) {
  struct Case {
    const char* label;
    Reply reply;
    const char* want;
  } cases[] = {
      {"json message",
       Json(
           http::status::service_unavailable,
           R"({"message":"This node is not a swarm manager. Use \"docker swarm init\" to start."})"),
       "Error response from daemon: This node is not a swarm manager. Use \"docker swarm init\" "
       "to start."},
      {"json message with escapes",
       Json(http::status::service_unavailable, R"({"message":"down\u001b[2J"})"),
       R"(Error response from daemon: down\x1b[2J)"},
      {"json without message", Json(http::status::internal_server_error, "{}"),
       "API returned a 500 (Internal Server Error) but provided no error-message"},
      {"plain text",
       [] {
         Reply r{http::status::bad_gateway, 11};
         r.set(http::field::content_type, "text/html");
         r.body() = "<p>gateway down</p>\n";
         r.prepare_payload();
         return r;
       }(),
       "Error response from daemon: <p>gateway down</p>"},
      {"empty body",
       [] {
         Reply r{http::status::not_found, 11};
         r.prepare_payload();
         return r;
       }(),
       "request returned Not Found for API route and version /v1.41/nodes?"},
      {"not a list", Json(http::status::ok, R"({"ID":"n"})"), "unable to decode nodes: not a list"},
      // The parser's own text would quote the answer, key material and all.
      {"malformed", Json(http::status::ok, "[{\"ID\": -----BEGIN PRIVATE KEY-----"),
       "unable to decode nodes: syntax error at byte "},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(Socket());
    FakeEngine engine(Socket(), [&](const Request&) { return std::optional<Reply>(c.reply); });
    auto ids = UnixClient({{"DOCKER_API_VERSION", "1.41"}})
                   .NodeIDs(base::Context::Background(), "manager");
    ASSERT_FALSE(ids) << c.label;
    EXPECT_TRUE(ids.error().message().starts_with(c.want)) << ids.error().message();
  }
}

TEST_F(ClientTest, NoEngine) {
  auto ids = UnixClient().NodeIDs(base::Context::Background(), "manager");
  ASSERT_FALSE(ids);
  EXPECT_TRUE(ids.error().message().starts_with("Cannot connect to the Docker daemon at unix://" +
                                                Socket() + ". Is the docker daemon running?"))
      << ids.error().message();
}

TEST_F(ClientTest, SilentEngineEndsAtTheDeadlineOrOnCancel) {
  std::atomic<int> requests{0};
  FakeEngine engine(Socket(), [&](const Request&) {
    ++requests;
    return std::optional<Reply>();
  });
  auto deadline = UnixClient({{"DOCKER_API_VERSION", "1.41"}})
                      .NodeIDs(base::Context::Background().WithTimeout(200ms), "manager");
  ASSERT_FALSE(deadline);
  EXPECT_EQ(deadline.error().message(), "context deadline exceeded");

  const base::Context ctx = base::Context::Background().WithCancel();
  // Cancelled once the engine has the request, so the call is waiting for
  // the answer.
  std::thread canceller([ctx, &requests, seen = requests.load()] {
    cvxtest::WaitUntil([&] { return requests.load() > seen; }, 10s);
    ctx.Cancel();
  });
  auto canceled = UnixClient({{"DOCKER_API_VERSION", "1.41"}}).NodeIDs(ctx, "manager");
  canceller.join();
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.error().message(), "context canceled");
}

// A CA, a server certificate for 127.0.0.1 and a client certificate in
// `dir` as ca.pem, cert.pem and key.pem; the server's pair is returned.
struct Pki {
  std::string ca;
  std::string server_cert, server_key;
};
Pki MakePki(const cvxtest::TempDir& dir, const std::string& sub) {
  auto ca_key = tlsutil::GeneratePrivateKeyOfType(tlsutil::kECDSA, 256);
  auto ca = tlsutil::GenerateCA(ca_key->key, 24h);
  const tlsutil::ExtKeyUsage server_use[] = {tlsutil::ExtKeyUsage::kServerAuth};
  const tlsutil::ExtKeyUsage client_use[] = {tlsutil::ExtKeyUsage::kClientAuth};
  auto server = tlsutil::GenerateCert(ca_key->key, *ca, 24h, "engine", server_use);
  auto client = tlsutil::GenerateCert(ca_key->key, *ca, 24h, "client", client_use);
  EXPECT_TRUE(server && client);
  dir.Write(sub + "/ca.pem", *ca);
  dir.Write(sub + "/cert.pem", client->cert_pem);
  dir.Write(sub + "/key.pem", client->key_pem);
  return {*ca, server->cert_pem, server->key_pem};
}

TEST(ClientTLSTest, MutualTLSOverTCPWithCertPath) {
  cvxtest::TempDir dir;
  const Pki pki = MakePki(dir, "certs");
  MakePki(dir, "other");  // a CA that did not sign the engine
  net::ssl::context tls(net::ssl::context::tls_server);
  tls.use_certificate_chain(net::buffer(pki.server_cert));
  tls.use_private_key(net::buffer(pki.server_key), net::ssl::context::pem);
  tls.add_certificate_authority(net::buffer(pki.ca));
  tls.set_verify_mode(net::ssl::verify_peer | net::ssl::verify_fail_if_no_peer_cert);
  FakeEngine engine(tls, [](const Request& req) -> std::optional<Reply> {
    if (req.target() == "/_ping") return Json(http::status::ok, "OK", "1.44");
    return Json(http::status::ok, R"([{"ID":"tls-node"}])");
  });
  const std::string host = "tcp://127.0.0.1:" + std::to_string(engine.port());

  auto trusted = EndpointFromEnv(Env(
      {{"DOCKER_HOST", host}, {"DOCKER_TLS_VERIFY", "1"}, {"DOCKER_CERT_PATH", dir / "certs"}}));
  ASSERT_TRUE(trusted) << base::ErrorText(trusted);
  auto ids = Client(*trusted).NodeIDs(base::Context::Background().WithTimeout(10s), "worker");
  ASSERT_TRUE(ids) << ids.error().message();
  EXPECT_EQ(*ids, std::vector<std::string>{"tls-node"});
  EXPECT_EQ(engine.Seen().back().substr(engine.Seen().back().rfind(' ') + 1),
            "127.0.0.1:" + std::to_string(engine.port()));

  // The engine's certificate is checked even without DOCKER_TLS_VERIFY.
  auto stranger =
      EndpointFromEnv(Env({{"DOCKER_HOST", host}, {"DOCKER_CERT_PATH", dir / "other"}}));
  ASSERT_TRUE(stranger);
  auto refused = Client(*stranger).NodeIDs(base::Context::Background().WithTimeout(10s), "");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("tls handshake: "))
      << refused.error().message();
}

}  // namespace
}  // namespace docker
