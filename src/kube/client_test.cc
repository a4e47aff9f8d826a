// The client against the fake API server: every way of authenticating, the
// REST calls and their Status errors, and the bound of the call context.
#include "kube/client.h"
#include "codec/base64.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "kube/exec_plugin.h"
#include "kube/status.h"
#include "kube/testing/fake_apiserver.h"
#include "kube/testing/kube_test_util.h"
#include "testing/background.h"
#include "testing/temp_dir.h"

namespace kube {
namespace {

using cvxtest::TempDir;
using testing::Certs;
using testing::FakeApiServer;
using testing::FakeOptions;

// Each test gets newly generated certificates (a CA with server and client pairs) and its own
// temporary folder for the kubeconfig, token files and plugin scripts.
struct ClientTest : ::testing::Test {
  void SetUp() override {
    auto c = Certs::Generate();
    // A fatal failure here stops SetUp, and gtest then skips the test body.
    ASSERT_TRUE(c);
    certs = *c;
  }
  // Starts a fake server that presents the fixture's server certificate. On failure it records a
  // non-fatal failure and returns null.
  std::unique_ptr<FakeApiServer> Serve(FakeOptions o) {
    o.cert_pem = certs.server_cert;
    o.key_pem = certs.server_key;
    auto s = FakeApiServer::Start(o);
    EXPECT_TRUE(s) << s.error().message();
    return s ? std::move(*s) : nullptr;
  }
  // A client from a kubeconfig written to the temporary folder.
  base::Result<std::shared_ptr<Client>> FromKubeconfig(const FakeApiServer& server,
                                                       const std::string& user) {
    // Each call overwrites the same "config" file, so a client reflects only the latest `user`.
    // That text is raw YAML placed under the user entry, which is why callers indent it by four
    // spaces.
    dir.Write("config", testing::Kubeconfig(server.url(), certs.ca, user));
    // On a load error, CVX_ASSIGN returns that error from this method.
    CVX_ASSIGN(rc, LoadRestConfig(dir / "config", base::ProcessGetenv));
    return Client::New(rc);
  }
  // Base64 of the PEM text, which is the form the kubeconfig's *-data fields take.
  static std::string Indent(const std::string& pem) { return codec::Base64Encode(pem); }
  // Gets configmap default/probe. Against a server without that object, NotFound means
  // authentication passed, and any other error means it failed earlier.
  base::Result<Json> Probe(Client& client) {
    return client.GetConfigMap(base::Context::Background(), "default", "probe");
  }
  // Plugin stanzas refer to these scripts as ./name. The error messages below show that such a
  // command resolves to the script in this folder.
  void WriteScript(const std::string& name, const std::string& body) {
    ASSERT_TRUE(dir.Write(name, "#!/bin/sh\n" + body));
    ::chmod((dir / name).c_str(), 0755);
  }

  TempDir dir;
  Certs certs;
};

TEST_F(ClientTest, ClientCertificateRequiredByServer) {
  // The server demands a client certificate signed by the fixture's CA.
  auto server = Serve({.client_ca_pem = certs.ca, .require_client_cert = true});
  server->Put({{"kind", "ConfigMap"}, {"metadata", {{"name", "probe"}, {"namespace", "default"}}}});
  auto with =
      FromKubeconfig(*server, "    client-certificate-data: " + Indent(certs.client_cert) +
                                  "\n    client-key-data: " + Indent(certs.client_key) + "\n");
  ASSERT_TRUE(with) << with.error().message();
  auto ok = Probe(**with);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ((*ok)["metadata"]["name"], "probe");
  // The last recorded request is the probe just made, and the server saw a certificate on it.
  EXPECT_TRUE(server->Requests().back().client_cert);

  // This user has no client certificate, so the probe fails even though the server holds the
  // configmap.
  auto without = FromKubeconfig(*server, "    token: x\n");
  ASSERT_TRUE(without);
  EXPECT_FALSE(Probe(**without));
}

TEST_F(ClientTest, TokenBasicAndTokenFile) {
  // The server accepts this one token or this one username and password.
  auto server = Serve({.token = "s3cret", .username = "admin", .password = "pw"});
  // The file has leading spaces and a trailing newline. The expected header "Bearer s3cret" shows
  // both are trimmed.
  ASSERT_TRUE(dir.Write("token", "  s3cret\n"));
  struct Case {
    const char* name;
    std::string user;
    bool ok;
    std::string authorization;
  };
  // `authorization` is the exact header the server recorded, and it is checked for the refused
  // case too.
  const Case cases[] = {
      {"token", "    token: s3cret\n", true, "Bearer s3cret"},
      {"token file wins over token", "    token: stale\n    tokenFile: token\n", true,
       "Bearer s3cret"},
      {"basic", "    username: admin\n    password: pw\n", true, "Basic YWRtaW46cHc="},
      {"wrong token", "    token: guess\n", false, "Bearer guess"},
  };
  for (const Case& c : cases) {
    auto client = FromKubeconfig(*server, c.user);
    ASSERT_TRUE(client) << c.name << ": " << client.error().message();
    auto got = Probe(**client);
    // Checked before the result, so a failing case still shows the header that was sent.
    EXPECT_EQ(server->Requests().back().authorization, c.authorization) << c.name;
    if (c.ok) {
      // Authenticated: the configmap simply does not exist.
      ASSERT_FALSE(got);
      EXPECT_TRUE(IsNotFound(got.error())) << c.name;
      EXPECT_EQ(got.error().message(), "configmaps \"probe\" not found") << c.name;
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(IsUnauthorized(got.error())) << c.name;
    }
  }
}

TEST_F(ClientTest, ExecPluginTokenRefreshedOnceExpired) {
  // The plugin counts its runs in the folder and records the exec info it was given. Its first
  // credential expires in the past and its second far in the future.
  auto server = Serve({.token = "from-plugin"});
  // The first credential is already expired, the second lasts.
  WriteScript("plugin", R"(d=$(dirname "$0")
n=$(cat "$d/count" 2>/dev/null || echo 0); n=$((n+1)); echo $n > "$d/count"
printf '%s' "$KUBERNETES_EXEC_INFO" > "$d/info"
if [ $n = 1 ]; then exp=2001-01-01T00:00:00Z; else exp=2999-01-01T00:00:00Z; fi
echo "{\"kind\":\"ExecCredential\",\"apiVersion\":\"client.authentication.k8s.io/v1\",\"status\":{\"token\":\"$TOKEN\",\"expirationTimestamp\":\"$exp\"}}"
)");
  auto client = FromKubeconfig(*server, R"(    exec:
      apiVersion: client.authentication.k8s.io/v1
      command: ./plugin
      interactiveMode: Never
      env:
      - name: TOKEN
        value: from-plugin
)");
  ASSERT_TRUE(client) << client.error().message();
  // Three probes give a count of 2: the expired credential causes exactly one more run, and the
  // lasting credential serves the rest.
  for (int i = 0; i < 3; ++i) {
    auto got = Probe(**client);
    ASSERT_FALSE(got);
    EXPECT_TRUE(IsNotFound(got.error())) << got.error().message();
  }
  // The plugin writes the count with echo, hence the trailing newline.
  EXPECT_EQ(dir.Read("count"), "2\n");
  // With apiVersion v1 and interactiveMode Never, the plugin's environment carries this
  // ExecCredential with interactive false.
  EXPECT_EQ(dir.Read("info"),
            R"({"apiVersion":"client.authentication.k8s.io/v1","kind":"ExecCredential",)"
            R"("spec":{"interactive":false}})");
}

// The plugin starts with the configuration's environment, not the process's:
// a command hands down its own.
TEST_F(ClientTest, ExecPluginStartsWithTheGivenEnvironment) {
  auto server = Serve({.token = "from-env"});
  // The token reaches the plugin only through CVX_TEST_TOKEN.
  WriteScript(
      "plugin",
      R"(echo "{\"kind\":\"ExecCredential\",\"apiVersion\":\"client.authentication.k8s.io/v1\",\"status\":{\"token\":\"$CVX_TEST_TOKEN\"}}"
)");
  dir.Write("config", testing::Kubeconfig(server->url(), certs.ca, R"(    exec:
      apiVersion: client.authentication.k8s.io/v1
      command: ./plugin
      interactiveMode: Never
)"));
  auto rc = LoadRestConfig(dir / "config", base::ProcessGetenv);
  ASSERT_TRUE(rc) << rc.error().message();
  // This list becomes the plugin's whole starting environment. NotFound below shows the server
  // accepted the token from it.
  rc->environment = std::vector<std::string>{"CVX_TEST_TOKEN=from-env"};
  auto client = Client::New(*rc);
  ASSERT_TRUE(client) << client.error().message();
  auto got = Probe(**client);
  ASSERT_FALSE(got);
  EXPECT_TRUE(IsNotFound(got.error())) << got.error().message();
}

// The plugin is another program: it receives none of the tool's descriptors
// (connections, files), whether or not they are marked close-on-exec.
TEST_F(ClientTest, ExecPluginInheritsNoDescriptorOfTheTool) {
  auto server = Serve({.token = "t"});
  const int plain = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(plain, 0);
  // F_DUPFD gives a copy numbered 200 or above without close-on-exec. Only the way the plugin is
  // launched can keep this descriptor out of it.
  const int leaked = ::fcntl(plain, F_DUPFD, 200);  // no close-on-exec
  ::close(plain);
  ASSERT_GE(leaked, 200);
  // The script exits with code 4 if the descriptor number appears under its own /proc fd folder.
  WriteScript(
      "plugin",
      R"(if [ -e /proc/$$/fd/$CVX_LEAKED ]; then echo "descriptor $CVX_LEAKED inherited" >&2; exit 4; fi
echo '{"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1","status":{"token":"t"}}'
)");
  auto client = FromKubeconfig(*server,
                               "    exec:\n"
                               "      apiVersion: client.authentication.k8s.io/v1\n"
                               "      command: ./plugin\n"
                               "      interactiveMode: Never\n"
                               "      env:\n"
                               "      - name: CVX_LEAKED\n"
                               "        value: \"" +
                                   std::to_string(leaked) + "\"\n");
  ASSERT_TRUE(client) << client.error().message();
  auto got = Probe(**client);
  ::close(leaked);
  ASSERT_FALSE(got);
  EXPECT_TRUE(IsNotFound(got.error())) << got.error().message();
}

// Each script produces one kind of failure, and the whole error message is compared.
TEST_F(ClientTest, ExecPluginFailures) {
  auto server = Serve({.token = "t"});
  WriteScript("failing", "echo 'login required' >&2\nexit 3\n");
  WriteScript("garbage", "echo '{\"kind\":\"Other\"}'\n");
  // Fields of the wrong type are errors, not exceptions of the JSON library.
  const std::string head = R"({"apiVersion":"client.authentication.k8s.io/v1beta1",)";
  WriteScript("kind5", "echo '{\"kind\": 5}'\n");
  WriteScript("version5", "echo '{\"kind\":\"ExecCredential\",\"apiVersion\":5}'\n");
  WriteScript("token5",
              "echo '" + head + R"("kind":"ExecCredential","status":{"token":5}}')" + "\n");
  WriteScript("expiry5",
              "echo '" + head +
                  R"("kind":"ExecCredential","status":{"token":"t","expirationTimestamp":[5]}}')" +
                  "\n");
  WriteScript("status5", "echo '" + head + R"("kind":"ExecCredential","status":5}')" + "\n");
  // `yes` prints without end, so the client's limit of 1048576 bytes on plugin output decides the
  // result.
  WriteScript("endless", "exec yes\n");
  struct Case {
    const char* name;
    std::string stanza;
    std::string error;
  };
  const std::string v1 = "      apiVersion: client.authentication.k8s.io/v1beta1\n";
  // A command without a path is not resolved against the folder. The installHint follows the
  // message after a blank line, with its escape character (YAML "\e") written as the text \x1b. A
  // status that is not an object counts as no status.
  const Case cases[] = {
      {"fails", v1 + "      command: ./failing\n",
       "exec plugin \"" + (dir / "failing") + "\" failed with exit code 3: login required"},
      {"missing", v1 + "      command: no-such-plugin-here\n      installHint: \"get it\\e[31m\"\n",
       "exec plugin \"no-such-plugin-here\": executable not found\n\nget it\\x1b[31m"},
      {"not a credential", v1 + "      command: ./garbage\n",
       "exec plugin \"" + (dir / "garbage") + "\": the output is not an ExecCredential"},
      {"kind of the wrong type", v1 + "      command: ./kind5\n",
       "exec plugin \"" + (dir / "kind5") + "\": kind must be a string"},
      {"apiVersion of the wrong type", v1 + "      command: ./version5\n",
       "exec plugin \"" + (dir / "version5") + "\": apiVersion must be a string"},
      {"token of the wrong type", v1 + "      command: ./token5\n",
       "exec plugin \"" + (dir / "token5") + "\": status.token must be a string"},
      {"expiry of the wrong type", v1 + "      command: ./expiry5\n",
       "exec plugin \"" + (dir / "expiry5") + "\": status.expirationTimestamp must be a string"},
      {"status of the wrong type", v1 + "      command: ./status5\n",
       "exec plugin \"" + (dir / "status5") + "\": no status in the output"},
      {"output without end", v1 + "      command: ./endless\n",
       "exec plugin \"" + (dir / "endless") + "\": the credential is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    // A new client for each case, so no credential is cached from an earlier case.
    auto client = FromKubeconfig(*server, "    exec:\n" + c.stanza);
    ASSERT_TRUE(client) << c.name;
    auto got = Probe(**client);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.error) << c.name;
  }
}

// Whether `pid` runs (a zombie that nobody reaped yet does not).
bool Alive(pid_t pid) {
  // Signal 0 only tests whether the process exists and can be signalled.
  if (::kill(pid, 0) != 0) return false;
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The state field follows the last ')' (the command name may contain parentheses), after one
  // space. For "123 (sleep) S ...", ')' is at index 10 and the state 'S' at 12. An unreadable or
  // short file counts as alive.
  const auto paren = stat.rfind(')');
  return paren == std::string::npos || stat.size() < paren + 3 || stat[paren + 2] != 'Z';
}

// The plugin runs under the call's context: its end kills the plugin and
// what it started; a plugin that exits is done even while a child of it
// holds its standard output.
TEST_F(ClientTest, ExecPluginUnderTheContext) {
  const std::string credential =
      R"(echo '{"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1",)"
      R"("status":{"token":"t"}}')";
  // sleeper starts a child, records its pid, waits for it, and never prints a credential.
  WriteScript("sleeper", "sleep 30 &\necho $! > \"$(dirname \"$0\")/child\"\nwait\n");
  // forker prints a credential and exits while its background sleep still holds standard output.
  WriteScript("forker", "sleep 30 &\n" + credential + "\n");
  auto exec = [&](const std::string& command) {
    return ExecConfig{.command = dir / command,
                      .api_version = "client.authentication.k8s.io/v1",
                      .interactive_mode = "Never"};
  };
  using std::chrono::milliseconds;
  auto start = std::chrono::steady_clock::now();
  // The 300 ms deadline has to end the run; the 5 s bound shows the run did not wait out the 30 s
  // sleep.
  auto ended = RunExecPlugin(base::Context::Background().WithTimeout(milliseconds(300)),
                             exec("sleeper"), RestConfig{});
  ASSERT_FALSE(ended);
  EXPECT_TRUE(ended.error().HasKind(base::ErrorKind::kDeadline)) << ended.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const pid_t child = std::atoi(dir.Read("child").c_str());
  ASSERT_GT(child, 0);
  // The deadline also ends the child the plugin started, checked for up to 5 s.
  EXPECT_TRUE(cvxtest::WaitUntil([&] { return !Alive(child); }, std::chrono::seconds(5)))
      << "the plugin's child " << child << " outlived the deadline";

  auto cancelled = base::Context::Background().WithCancel();
  // Cancels from another thread 200 ms into the run.
  std::thread cancel([cancelled] {
    std::this_thread::sleep_for(milliseconds(200));
    cancelled.Cancel();
  });
  auto interrupted = RunExecPlugin(cancelled, exec("sleeper"), RestConfig{});
  cancel.join();
  ASSERT_FALSE(interrupted);
  EXPECT_TRUE(interrupted.error().IsCanceled()) << interrupted.error().message();

  start = std::chrono::steady_clock::now();
  // The credential is read as soon as forker exits, well before its child's 30 s sleep ends.
  auto forked = RunExecPlugin(base::Context::Background().WithTimeout(std::chrono::seconds(20)),
                              exec("forker"), RestConfig{});
  ASSERT_TRUE(forked) << forked.error().message();
  EXPECT_EQ(forked->token, "t");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Objects whose names are of the wrong type (read back from a server, or
// handed in) give a failed call, not an exception.
TEST_F(ClientTest, NamesOfTheWrongType) {
  // No authentication is configured on this server.
  auto server = Serve({});
  auto client = FromKubeconfig(*server, "    token: t\n");
  ASSERT_TRUE(client);
  const auto bg = base::Context::Background();
  // The cases are: name and namespace of the wrong type, metadata as a string, and the whole
  // object as an array.
  for (const Json& cm : {Json{{"metadata", {{"name", 5}, {"namespace", {1}}}}},
                         Json{{"metadata", "x"}}, Json::array({1})}) {
    auto updated = (*client)->UpdateConfigMap(bg, cm);
    EXPECT_FALSE(updated) << cm.dump();
    auto deployment = (*client)->UpdateDeployment(bg, cm);
    EXPECT_FALSE(deployment) << cm.dump();
  }
  // The last call, a deployment update with an array, still sends a request whose namespace and
  // name segments are empty.
  EXPECT_EQ(server->Requests().back().target, "/apis/apps/v1/namespaces//deployments/");
}

TEST_F(ClientTest, ServerCertificateChecked) {
  auto server = Serve({});
  // A second, unrelated CA, which did not sign the server's certificate.
  auto other = Certs::Generate();
  ASSERT_TRUE(other);
  dir.Write("config", testing::Kubeconfig(server->url(), other->ca, "    token: t\n"));
  auto rc = LoadRestConfig(dir / "config", base::ProcessGetenv);
  ASSERT_TRUE(rc);
  auto client = Client::New(*rc);
  ASSERT_TRUE(client);
  auto got = Probe(**client);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with("tls handshake with " + server->url().substr(8)))
      << got.error().message();
  // The handshake failed, so no request reached the server.
  EXPECT_TRUE(server->Requests().empty());

  // The name checked is tls-server-name when given, the host otherwise.
  rc->ca_pem = certs.ca;
  rc->tls_server_name = "kube-apiserver";
  auto named = Client::New(*rc);
  ASSERT_TRUE(named);
  // NotFound means the handshake passed, so the server certificate covers "kube-apiserver".
  EXPECT_TRUE(IsNotFound(Probe(**named).error()));
  rc->tls_server_name = "someone-else";
  auto wrong = Client::New(*rc);
  ASSERT_TRUE(wrong);
  auto refused = Probe(**wrong);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("tls handshake with "))
      << refused.error().message();
}

TEST_F(ClientTest, RestCalls) {
  auto server = Serve({});
  server->Put(testing::ControllerPod("c-1", "corvanix", "prod"));
  // Only c-1 is both release=prod and Running: c-2 is Pending and d-1 is staging.
  server->Put(testing::ControllerPod("c-2", "corvanix", "prod", "Pending"));
  server->Put(testing::ControllerPod("d-1", "corvanix", "staging"));
  auto client = FromKubeconfig(*server, "    token: t\n");
  ASSERT_TRUE(client);
  const auto bg = base::Context::Background();

  auto pods =
      (*client)->ListPods(bg, "corvanix", "app=corvanix,release=prod", "status.phase=Running");
  ASSERT_TRUE(pods) << pods.error().message();
  ASSERT_EQ(pods->size(), 1u);
  EXPECT_EQ((*pods)[0]["metadata"]["name"], "c-1");
  // '=' and ',' in the selectors are percent-encoded as %3D and %2C.
  EXPECT_EQ(server->Requests().back().target,
            "/api/v1/namespaces/corvanix/pods?labelSelector=app%3Dcorvanix%2Crelease%3Dprod"
            "&fieldSelector=status.phase%3DRunning");

  Json cm = {{"metadata", {{"name", "dns"}}}, {"data", {{"k", "v"}}}};
  auto created = (*client)->CreateConfigMap(bg, "mesh", cm);
  ASSERT_TRUE(created) << created.error().message();
  // The same name in the same namespace a second time is AlreadyExists.
  auto again = (*client)->CreateConfigMap(bg, "mesh", cm);
  ASSERT_FALSE(again);
  EXPECT_TRUE(IsAlreadyExists(again.error()));

  auto got = (*client)->GetConfigMap(bg, "mesh", "dns");
  ASSERT_TRUE(got);
  // `stale` keeps the object as it was read. After the update changes it on the server, sending
  // the copy back is a Conflict.
  Json stale = *got;
  (*got)["data"]["k"] = "w";
  ASSERT_TRUE((*client)->UpdateConfigMap(bg, *got));
  EXPECT_EQ(server->Get("ConfigMap", "mesh", "dns")->at("data").at("k"), "w");
  auto conflict = (*client)->UpdateConfigMap(bg, stale);
  ASSERT_FALSE(conflict);
  EXPECT_TRUE(IsConflict(conflict.error()));

  // Only the next matching request is answered with this 403 Status, and its message becomes the
  // error's message.
  server->FailNext("GET", "/apis/apps/v1/namespaces/kube-system/deployments/coredns", 403,
                   "Forbidden", "deployments.apps \"coredns\" is forbidden");
  auto forbidden = (*client)->GetDeployment(bg, "kube-system", "coredns");
  ASSERT_FALSE(forbidden);
  EXPECT_TRUE(IsForbidden(forbidden.error()));
  EXPECT_EQ(forbidden.error().message(), "deployments.apps \"coredns\" is forbidden");

  // A name cannot reach another path.
  EXPECT_FALSE((*client)->GetService(bg, "mesh", "../../../x"));
  // Each '/' in the name is encoded as %2F, so the path stays under services.
  EXPECT_EQ(server->Requests().back().target, "/api/v1/namespaces/mesh/services/..%2F..%2F..%2Fx");
}

TEST_F(ClientTest, CallBoundedByContext) {
  // A server that accepts connections and never answers.
  boost::asio::io_context io;
  // Port 0 picks a free port. The acceptor listens but never accepts, so connections wait in the
  // backlog with no TLS answer.
  boost::asio::ip::tcp::acceptor mute(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  RestConfig rc;
  rc.server = "https://127.0.0.1:" + std::to_string(mute.local_endpoint().port());
  // Verification is off, but the handshake never gets an answer, so only the context can end the
  // call.
  rc.insecure = true;
  auto client = Client::New(rc);
  ASSERT_TRUE(client);
  auto ctx = base::Context::Background().WithTimeout(std::chrono::milliseconds(200));
  auto got = (*client)->GetService(ctx, "a", "b");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().HasKind(base::ErrorKind::kDeadline)) << got.error().message();

  auto cancelled = base::Context::Background().WithCancel();
  // Already cancelled, so the call fails as cancelled.
  cancelled.Cancel();
  auto early = (*client)->GetService(cancelled, "a", "b");
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().IsCanceled());
}

// Answers of the wrong shape: a pod list's items and a pod's name are read
// without assuming the shape (a pod without metadata once threw from
// nlohmann's value(), ending the process).
TEST(DecodeTest, PodListsOfAnyShape) {
  struct Case {
    const char* body;
    std::vector<std::string> names;  // PodName of each item
  };
  // Items of the wrong shape give an empty name each. A non-array "items" or an array body gives
  // no pods, and an empty body still decodes without error.
  const Case cases[] = {
      {R"({"items":[{"metadata":{"name":"a"}},{"metadata":{"name":"b"}}]})", {"a", "b"}},
      {R"({"items":[{},{"metadata":null},{"metadata":5},{"metadata":{"name":7}},3,null]})",
       {"", "", "", "", "", ""}},
      {R"({"items":{"metadata":{"name":"a"}}})", {}},
      {R"([{"metadata":{"name":"a"}}])", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto doc = DecodeBody(c.body, "/pods");
    ASSERT_TRUE(doc);
    std::vector<std::string> names;
    for (const auto& pod : PodItems(std::move(*doc))) names.push_back(PodName(pod));
    EXPECT_EQ(names, c.names);
  }
  // Truncated JSON fails, and the error names the path passed in.
  auto bad = DecodeBody("{\"items\":", "/pods");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unable to decode the response of /pods");
}

}  // namespace
}  // namespace kube
