/*
 * Exercises the kubeconfig loader, the choice of files, context resolution, the in-cluster
 * configuration and server address parsing, each against files written into a temporary directory
 * and an environment held in a map. Most tests load a file with LoadKubeconfig and then hand the
 * result to ResolveContext, so a case checks both the parsing and the resolution. Error messages
 * are compared word for word, so a change to any message wording must be made here as well.
 */
#include "kube/kubeconfig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "codec/base64.h"
#include "kube/conn.h"
#include "testing/temp_dir.h"

namespace kube {
namespace {

using cvxtest::TempDir;

// A kubeconfig with one cluster, user and context named `name`.
std::string File(const std::string& name, const std::string& server, const std::string& user,
                 const std::string& current = "") {
  // The user stanza is spliced in as given, so callers pass lines indented four spaces and ending
  // in a newline. The relative certificate-authority ca.pem means a test that resolves the context
  // needs a ca.pem beside the file.
  return "apiVersion: v1\nkind: Config\ncurrent-context: \"" + current +
         "\"\nclusters:\n- name: " + name + "\n  cluster:\n    server: " + server +
         "\n    certificate-authority: ca.pem\nusers:\n- name: " + name + "\n  user:\n" + user +
         "contexts:\n- name: " + name + "\n  context:\n    cluster: " + name +
         "\n    user: " + name + "\n";
}

// Files a and b both define "shared". File a comes first, so its server (port 1) and token win,
// while b supplies the current context because a's is empty. The missing file is passed over
// because skip_missing is set.
TEST(LoadKubeconfig, MergesFirstFileWins) {
  TempDir dir;
  ASSERT_TRUE(
      dir.Write("a/config", File("shared", "https://127.0.0.1:1", "    token: first\n", "")));
  ASSERT_TRUE(dir.Write(
      "b/config", File("shared", "https://127.0.0.1:2", "    token: second\n", "shared") + ""));
  ASSERT_TRUE(
      dir.Write("c/config", File("other", "https://127.0.0.1:3", "    token: third\n", "other")));
  auto merged =
      LoadKubeconfig({dir / "a/config", dir / "missing", dir / "b/config", dir / "c/config"},
                     /*skip_missing=*/true);
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(merged->clusters.at("shared").server, "https://127.0.0.1:1");
  EXPECT_EQ(merged->users.at("shared").token, "first");
  // The first non-empty current-context.
  EXPECT_EQ(merged->current_context, "shared");
  // Relative paths follow the file that defined the entry.
  EXPECT_EQ(merged->clusters.at("shared").certificate_authority, dir / "a/ca.pem");
  EXPECT_EQ(merged->clusters.at("other").certificate_authority, dir / "c/ca.pem");

  // Without skip_missing, the missing file fails the whole load even though a/config was read, and
  // the error reports that the file does not exist.
  auto strict = LoadKubeconfig({dir / "a/config", dir / "missing"}, /*skip_missing=*/false);
  ASSERT_FALSE(strict);
  EXPECT_TRUE(strict.error().IsNotExist());
}

// A name repeated within one file is refused, "%%%" is not base64, and an empty file loads as an
// empty configuration rather than failing.
TEST(LoadKubeconfig, Errors) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("dup",
                        "clusters:\n- name: a\n  cluster: {server: x}\n- name: a\n"
                        "  cluster: {server: y}\n"));
  ASSERT_TRUE(dir.Write("bad64", "users:\n- name: a\n  user:\n    client-key-data: '%%%'\n"));
  ASSERT_TRUE(dir.Write("empty", ""));
  auto dup = LoadKubeconfig({dir / "dup"}, false);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "duplicate name \"a\" in list clusters");
  auto bad = LoadKubeconfig({dir / "bad64"}, false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "client-key-data: illegal base64 data");
  EXPECT_TRUE(LoadKubeconfig({dir / "empty"}, false));
}

// A fixed environment of NAME=value pairs, as a command's Env hands down.
base::Getenv Vars(std::map<std::string, std::string, std::less<>> vars) {
  // The std::less<> comparator lets find take the string_view without building a string. An absent
  // name gives nullopt, which differs from a name that is set but empty.
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(KubeconfigPaths, ExplicitThenEnvironmentThenHome) {
  // "/k/a::/k/b:/k/a" gives /k/a then /k/b: the empty entry and the repeated /k/a are dropped, and
  // the order of first appearance is kept.
  const auto env = Vars({{"KUBECONFIG", "/k/a::/k/b:/k/a"}, {"HOME", "/home/x"}});
  EXPECT_EQ(KubeconfigPaths("/explicit", env), std::vector<std::string>{"/explicit"});
  EXPECT_EQ(KubeconfigPaths("", env), (std::vector<std::string>{"/k/a", "/k/b"}));
  // A KUBECONFIG that is set but empty counts as unset, so the HOME default applies.
  EXPECT_EQ(KubeconfigPaths("", Vars({{"KUBECONFIG", ""}, {"HOME", "/home/x"}})),
            std::vector<std::string>{"/home/x/.kube/config"});
  EXPECT_EQ(KubeconfigPaths("", Vars({})), std::vector<std::string>{});
}

TEST(ResolveContext, UserMethods) {
  struct Case {
    const char* name;
    std::string user;
    std::string error;  // empty: resolves
  };
  // Each case's stanza becomes user "c". An empty error means the case resolves, and then the CA
  // comes from ca.pem and the namespace falls back to "default".
  const Case cases[] = {
      {"token", "    token: abc\n", ""},
      {"token and basic", "    token: abc\n    username: u\n    password: p\n",
       "user \"c\": more than one authentication method found"},
      {"legacy auth-provider", "    auth-provider:\n      name: gcp\n",
       "user \"c\": the auth-provider \"gcp\" is not supported; use an exec credential plugin "
       "instead"},
      {"exec v1 without interactiveMode",
       "    exec:\n      apiVersion: client.authentication.k8s.io/v1\n      command: x\n",
       "exec plugin: interactiveMode must be specified for apiVersion v1"},
      {"exec v1alpha1",
       "    exec:\n      apiVersion: client.authentication.k8s.io/v1alpha1\n      command: x\n",
       "exec plugin: invalid apiVersion \"client.authentication.k8s.io/v1alpha1\""},
      {"certificate without key", "    client-certificate-data: Y2VydA==\n",
       "user \"c\": a client certificate needs its key"},
  };
  TempDir dir;
  ASSERT_TRUE(dir.Write("ca.pem", "CA"));
  for (const Case& c : cases) {
    // The file is rewritten on each pass, so every case is resolved on its own, with nothing
    // carried over from the previous one.
    ASSERT_TRUE(dir.Write("config", File("c", "https://127.0.0.1:6443", c.user, "c")));
    auto config = LoadKubeconfig({dir / "config"}, false);
    ASSERT_TRUE(config) << c.name;
    auto rc = ResolveContext(*config);
    if (c.error.empty()) {
      ASSERT_TRUE(rc) << c.name << ": " << rc.error().message();
      EXPECT_EQ(rc->ca_pem, "CA") << c.name;
      EXPECT_EQ(rc->namespace_, "default") << c.name;
    } else {
      ASSERT_FALSE(rc) << c.name;
      EXPECT_EQ(rc.error().message(), c.error) << c.name;
    }
  }
}

// The certificate-authority path names a file that does not exist, yet resolution succeeds: the
// data field is used and the path is never read. Context d has no namespace, and its user names a
// plugin without a "/".
TEST(ResolveContext, ExecAndData) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("config", R"(current-context: c
clusters:
- name: c
  cluster:
    server: https://127.0.0.1:6443
    certificate-authority: missing.pem
    certificate-authority-data: Q0EtREFUQQ==
contexts:
- name: c
  context: {cluster: c, user: u, namespace: ns1}
- name: d
  context: {cluster: c, user: v}
users:
- name: u
  user:
    exec:
      apiVersion: client.authentication.k8s.io/v1beta1
      command: bin/plugin
- name: v
  user:
    exec:
      apiVersion: client.authentication.k8s.io/v1beta1
      command: plugin
)"));
  auto config = LoadKubeconfig({dir / "config"}, false);
  ASSERT_TRUE(config);
  auto rc = ResolveContext(*config);
  ASSERT_TRUE(rc) << rc.error().message();
  EXPECT_EQ(rc->ca_pem, "CA-DATA");  // data beats the path
  EXPECT_EQ(rc->namespace_, "ns1");
  ASSERT_TRUE(rc->exec);
  // The command holds a "/", so it is resolved against the config's directory. A v1beta1 stanza
  // without interactiveMode gets IfAvailable, whereas v1 refuses it (see UserMethods).
  EXPECT_EQ(rc->exec->command, dir / "bin/plugin");
  EXPECT_EQ(rc->exec->interactive_mode, "IfAvailable");
  auto bare = ResolveContext(*config, "d");
  ASSERT_TRUE(bare);
  // A command without a "/" is left unresolved, for PATH to find.
  EXPECT_EQ(bare->exec->command, "plugin");  // looked up on PATH

  auto none = ResolveContext(*config, "nope");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "context was not found for specified context: nope");
  // An empty Kubeconfig has no current context and no context was named, so resolution fails
  // before any lookup.
  EXPECT_EQ(ResolveContext(Kubeconfig{}).error().message(), "no current context");
}

TEST(InClusterConfig, ServiceAccount) {
  TempDir dir;
  // The trailing newlines in the token and namespace files must be trimmed, as the expected "mesh"
  // shows.
  ASSERT_TRUE(dir.Write("token", "tok\n"));
  ASSERT_TRUE(dir.Write("ca.crt", "CA"));
  ASSERT_TRUE(dir.Write("namespace", "mesh\n"));
  auto env = Vars({{"KUBERNETES_SERVICE_HOST", "::1"}, {"KUBERNETES_SERVICE_PORT", "6443"}});
  auto rc = InClusterConfig(dir.path(), env);
  ASSERT_TRUE(rc) << rc.error().message();
  // An IPv6 host is bracketed when the port is appended.
  EXPECT_EQ(rc->server, "https://[::1]:6443");
  EXPECT_EQ(rc->token_file, dir / "token");
  EXPECT_EQ(rc->ca_pem, "CA");
  EXPECT_EQ(rc->namespace_, "mesh");
  // POD_NAMESPACE takes precedence over the namespace file.
  auto pod = InClusterConfig(dir.path(), Vars({{"KUBERNETES_SERVICE_HOST", "127.0.0.1"},
                                               {"KUBERNETES_SERVICE_PORT", "6443"},
                                               {"POD_NAMESPACE", "pods"}}));
  ASSERT_TRUE(pod) << pod.error().message();
  EXPECT_EQ(pod->namespace_, "pods");
  // With the port unset, the environment is not in-cluster and InClusterConfig fails even though
  // the account files exist.
  env = Vars({{"KUBERNETES_SERVICE_HOST", "::1"}});
  EXPECT_FALSE(InClusterEnvironment(env));
  EXPECT_FALSE(InClusterConfig(dir.path(), env));
}

// "*-data" fields are standard base64, which a YAML scalar may fold over
// several lines or break with blanks.
TEST(LoadKubeconfig, DataFieldsDecodeFromBase64) {
  TempDir dir;
  // Writes `scalar` as raw YAML into client-key-data and returns the decoded value, so callers add
  // any quoting themselves.
  auto key_data = [&](const std::string& scalar) -> base::Result<std::string> {
    if (!dir.Write("config", "users:\n- name: a\n  user:\n    client-key-data: " + scalar + "\n"))
      return base::Error("unable to write the file");
    CVX_ASSIGN(config, LoadKubeconfig({dir / "config"}, false));
    return config.users["a"].client_key_data;
  };
  // Lengths 1 to 4 give two, one, no and again two padding characters, and the three-byte string
  // holds a NUL and a high byte to check that binary survives.
  for (const std::string& s :
       std::vector<std::string>{"a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
    auto back = key_data("'" + codec::Base64Encode(s) + "'");
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, s);
  }
  struct Case {
    const char* scalar;
    const char* want;  // nullptr: refused
  };
  // The accepted cases cover a plain scalar folded onto the next line (which reads as a space), a
  // tab escape and a space inside double quotes, and CRLF inside single quotes. The refused cases
  // are a length that is not a multiple of four, padding in the middle, and data after the
  // padding.
  const Case cases[] = {
      {"Q0Et\n      REFUQQ==", "CA-DATA"}, {"\"Q0Et\\tREFU QQ==\"", "CA-DATA"},
      {"'Q0Et\r\nREFUQQ=='", "CA-DATA"},   {"abc", nullptr},
      {"Q0E=REFUQQ==", nullptr},           {"Q0EtREFUQQ==QQ==", nullptr},
  };
  for (const auto& c : cases) {
    auto got = key_data(c.scalar);
    if (c.want == nullptr) {
      ASSERT_FALSE(got) << c.scalar;
      EXPECT_EQ(got.error().message(), "client-key-data: illegal base64 data");
    } else {
      ASSERT_TRUE(got) << c.scalar << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.scalar;
    }
  }
}

}  // namespace
}  // namespace kube

namespace kube {
namespace {

// An absent port defaults to 443 for https and 80 for http, a trailing "/" is dropped from the
// prefix, and a bare "::1" is taken whole as the host.
TEST(ParseServer, HostAndPortOfEveryForm) {
  struct Case {
    const char* server;
    const char* want;  // host|port|prefix, or the error
  } cases[] = {
      {"https://127.0.0.1:6443", "127.0.0.1|6443|"},
      {"https://127.0.0.1", "127.0.0.1|443|"},
      {"http://127.0.0.1/k8s/", "127.0.0.1|80|/k8s"},
      {"https://[::1]:6443/", "::1|6443|"},
      {"https://[::1]", "::1|443|"},
      {"https://::1", "::1|443|"},
      {"https://[::1]x", "invalid server address \"https://[::1]x\""},
      {"https://[::1", "invalid server address \"https://[::1\""},
      {"https://:6443", "invalid server address \"https://:6443\": no host"},
  };
  for (const Case& c : cases) {
    auto ep = ParseServer(c.server);
    EXPECT_EQ(ep ? ep->host + "|" + ep->port + "|" + ep->prefix : ep.error().message(), c.want)
        << c.server;
  }
  // HostHeader brackets an IPv6 host before adding the port.
  Endpoint ipv6{.host = "::1", .port = "6443"};
  EXPECT_EQ(ipv6.HostHeader(), "[::1]:6443");
}

}  // namespace
}  // namespace kube
