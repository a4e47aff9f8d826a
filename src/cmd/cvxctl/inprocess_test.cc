// Whole command lines run in-process: the tree the entry point builds, on an
// Env whose streams are strings, against a sandbox controller started in
// this process. The whole-process tests beside these keep what only a
// process shows (exit status of the program, signals, permissions).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/profile.h"
#include "cmd/cvxctl/root.h"
#include "cmd/env.h"
#include "gofmt/format.h"
#include "sandbox/test_sandbox.h"
#include "testing/temp_dir.h"

namespace cvxctl {
namespace {

using sandbox::testing::ClusterMaterial;
using sandbox::testing::RunningSandbox;

// What one run printed and returned.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs `args` (after the program name) through the tree the entry point
// builds for them, or through the whole tree.
Outcome RunLine(const std::vector<std::string>& args, std::vector<std::string> environment = {},
                cmd::Dialer dial = nullptr, bool whole_tree = false) {
  std::ostringstream out, err;
  cli::Terminal terminal(out, err, false);
  const cmd::Env env(out, err, terminal, std::move(environment), std::move(dial));
  cli::Args argv = {"cvxctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto root = whole_tree ? NewRootCmd(env) : NewRootCmdFor(env, argv);
  const int status = cvxctl::Run(*root, env, argv);
  return {status, out.str(), err.str()};
}

class InProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(sandbox_.Start()); }
  std::string Socket() const { return sandbox_.dir / "cvx.sock"; }

  RunningSandbox sandbox_;
};

TEST_F(InProcessTest, GetNodes) {
  const Outcome got = RunLine({"get", "nodes", "--socket", Socket()});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out,
            "ID            NAME                  STATUS  ROLE\n"
            "controller-1  sandbox-controller-1  Ready   controller (Leader)\n"
            "proxy-1       sandbox-proxy-1       Ready   proxy\n"
            "proxy-2       sandbox-proxy-2       Ready   proxy\n");
  EXPECT_EQ(got.err, "");

  // Without arguments the settings come from the Env's environment, not the
  // process's.
  const Outcome from_env =
      RunLine({"get", "n"}, {"CORVANIX_SOCKET=" + Socket(), "CORVANIX_FORMAT=json"});
  EXPECT_EQ(from_env.status, 0) << from_env.err;
  EXPECT_EQ(from_env.out.substr(0, 27), R"([{"id":"controller-1","name)");
}

TEST_F(InProcessTest, CreateTLSCertThenListIt) {
  const ClusterMaterial m = ClusterMaterial::Generate("inproc");
  // The PEM texts themselves stand for the files.
  const Outcome created = RunLine(
      {"create", "tls-cert", "--socket", Socket(), "--cert", m.srv_crt, "--key", m.srv_key});
  EXPECT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.out, "");
  EXPECT_EQ(created.err, "");

  const Outcome listed = RunLine({"get", "tls-certs", "--socket", Socket(), "--format", "yaml"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("  common_name: server.inproc\n"), std::string::npos) << listed.out;

  const Outcome refused =
      RunLine({"create", "tc", "--socket", Socket(), "--cert", m.srv_crt, "--key", m.client_key});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.rfind("cvxctl encountered an error: command tc error: unable to read "
                              "certificate and key from files ",
                              0),
            0u)
      << refused.err;
  // Key material never reaches the error line.
  EXPECT_EQ(refused.err.find("PRIVATE KEY"), std::string::npos) << refused.err;
}

// The dialer is the seam where a test makes the cluster unreachable.
TEST(InProcessDialTest, ConnectionFailureIsTheErrorLine) {
  std::string dialed;
  const Outcome got =
      RunLine({"delete", "node", "--cluster", "prod", "--id", "n1"}, {},
              [&](const base::Context&, const std::string& cluster,
                  const std::string&) -> base::Result<client::Client> {
                dialed = cluster;
                return base::Error("unable to connect to Corvanix Control API: down");
              });
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(dialed, "prod");
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err,
            "cvxctl encountered an error: command node error: unable to connect to Corvanix "
            "Control API: down\n");
}

// Points the process's CORVANIX_HOME at `dir` while it lives: a decoy that
// commands must not read, since their Env says where the profiles are.
class ScopedProcessHome {
 public:
  explicit ScopedProcessHome(const std::string& dir) {
    if (const char* old = std::getenv("CORVANIX_HOME")) old_ = old;
    ::setenv("CORVANIX_HOME", dir.c_str(), 1);
  }
  ~ScopedProcessHome() {
    if (old_) {
      ::setenv("CORVANIX_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("CORVANIX_HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(InProcessClusterTest, UseSetsTheDefaultCluster) {
  cvxtest::TempDir home, decoy;
  ScopedProcessHome scoped(decoy.path());
  const std::vector<std::string> environment = {"CORVANIX_HOME=" + home.path()};
  ASSERT_TRUE(home.Write("a.yaml", "cluster_name: a\n"));
  ASSERT_TRUE(home.Write("b.yaml", "cluster_name: b\n"));

  const Outcome used = RunLine({"cluster", "use", "--name", "b"}, environment);
  EXPECT_EQ(used.status, 0) << used.err;
  EXPECT_EQ(used.out, "Cluster context has been set to \"b\"\n");
  EXPECT_EQ(home.Read("config.yaml"), "cluster: b\n");

  const Outcome listed = RunLine({"cluster", "get"}, environment);
  EXPECT_EQ(listed.out, "a\nb*\n");

  const Outcome missing = RunLine({"cluster", "use", "--name", "c"}, environment);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "cvxctl encountered an error: command use error: cluster \"c\" does not exists\n");
  EXPECT_EQ(home.Read("config.yaml"), "cluster: b\n");
  EXPECT_TRUE(decoy.List().empty());
}

// Paths typed by the operator expand the Env's variables, and the profile
// lands in the Env's configuration directory.
TEST(InProcessClusterTest, ImportExpandsTheEnvsVariables) {
  cvxtest::TempDir home, source, decoy;
  ScopedProcessHome scoped(decoy.path());
  const ClusterMaterial m = ClusterMaterial::Generate("prod");
  ASSERT_TRUE(m.Profile("prod", {"127.0.0.1"}, 55055).Store(source / "prod.yaml"));

  const Outcome imported = RunLine({"cluster", "import", "--file", "${CVX_SOURCE}/prod.yaml"},
                                   {"CORVANIX_HOME=" + home.path(), "CVX_SOURCE=" + source.path()});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "Cluster \"prod\" imported\n");
  EXPECT_EQ(home.List(), std::vector<std::string>{"prod.yaml"});
  EXPECT_TRUE(decoy.List().empty());
}

// The entry point builds only the top-level command a line selects: every
// line must print and end as it does with the whole tree.
TEST(InProcessTreeTest, OneCommandTreeRunsAsTheWholeTree) {
  cvxtest::TempDir home;
  ASSERT_TRUE(home.Write("a.yaml", "cluster_name: a\n"));
  const std::vector<std::string> environment = {"CORVANIX_HOME=" + home.path(),
                                                "CORVANIX_SOCKET=" + home.path() + "/none"};
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"--help"},
      {"frob"},
      {"version"},
      {"version", "--help"},
      {"version", "extra"},
      {"get"},
      {"get", "--help"},
      {"get", "nodes", "--help"},
      {"get", "frob"},
      {"get", "apply"},
      {"create", "tls-cert", "--help"},
      {"delete"},
      {"cluster", "get"},
      {"cluster", "use", "--help"},
      {"setup", "--help"},
      {"support"},
      {"support", "tasks", "--help"},
      {"support-dump", "--help"},
      {"backup", "--help"},
      {"restore", "--help"},
      {"recover", "--help"},
      {"apply", "--help"},
      {"apply", "version"},
  };
  for (const auto& line : lines) {
    std::string shown = "cvxctl";
    for (const auto& w : line) shown += " " + w;
    SCOPED_TRACE(shown);
    const Outcome one = RunLine(line, environment);
    const Outcome whole = RunLine(line, environment, nullptr, true);
    EXPECT_EQ(one.status, whole.status);
    EXPECT_EQ(one.out, whole.out);
    EXPECT_EQ(one.err, whole.err);
  }
}

// A flag with "-" in its name has a variable a shell can set: "_" for "-".
TEST(InProcessEnvTest, DryRunComesFromTheEnvironment) {
  cvxtest::TempDir home;
  ASSERT_TRUE(home.Write("routes.yaml", "http:\n  routers:\n    web:\n      service: a\n"));
  const std::string file = home / "routes.yaml";
  const Outcome flags =
      RunLine({"apply", "--dry-run", "--file", file}, {"CORVANIX_HOME=" + home.path()});
  const Outcome env = RunLine({"apply"}, {"CORVANIX_HOME=" + home.path(), "CORVANIX_DRY_RUN=true",
                                          "CORVANIX_FILE=" + file});
  EXPECT_EQ(flags.status, 0) << flags.err;
  EXPECT_NE(flags.out.find("service: a"), std::string::npos) << flags.out;
  EXPECT_EQ(env.status, flags.status) << env.err;
  EXPECT_EQ(env.out, flags.out);
  EXPECT_EQ(env.err, flags.err);
}

// `apply --file -` reads the Env's input; on a terminal that takes colours
// the diff is coloured, line by line.
TEST_F(InProcessTest, ApplyReadsTheInputAndColoursTheDiff) {
  auto run = [&](const std::string& input, std::vector<std::string> args) {
    std::istringstream in(input);
    std::ostringstream out, err;
    cli::Terminal terminal(out, err, true);
    const cmd::Env env(out, err, terminal, {}, nullptr, nullptr, &in);
    cli::Args argv = {"cvxctl", "apply", "--file", "-", "--socket", Socket()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto root = NewRootCmdFor(env, argv);
    const int status = cvxctl::Run(*root, env, argv);
    return Outcome{status, out.str(), err.str()};
  };
  const Outcome applied = run("http:\n  routers:\n    web:\n      service: a\n", {});
  EXPECT_EQ(applied.status, 0) << applied.err;
  const Outcome diff = run("http:\n  routers:\n    web:\n      service: b\n", {"--diff"});
  EXPECT_EQ(diff.status, 1) << diff.err;
  EXPECT_EQ(diff.err, "");
  EXPECT_EQ(diff.out, "\x1b[97;2m--- " + Socket() +
                          ": corvanix-provider-config\x1b[0m\n"
                          "\x1b[97;2m+++ -\x1b[0m\n"
                          "\x1b[97;2m@@ -1,7 +1,7 @@\x1b[0m\n"
                          " http:\n"
                          "   routers:\n"
                          "     web:\n"
                          "\x1b[31;1m-      service: a\x1b[0m\n"
                          "\x1b[32;1m+      service: b\x1b[0m\n"
                          " tcp: {}\n"
                          " udp: {}\n"
                          " tls: {}\n");
}

// What a command reads of its process comes from its Env: variables the
// process does not have (or has otherwise) decide where the profile is
// (CORVANIX_HOME), what a provider template expands to (env, and TZ for
// its dates), which Docker Engine `setup gen` asks (DOCKER_HOST), and what
// an exec credential plugin is (KUBECONFIG, PATH), starts with (the
// environment) and is told (whether standard input is a terminal).
TEST_F(InProcessTest, CommandsReadTheirEnvNotTheProcess) {
  cvxtest::TempDir home, files, bin;
  const ClusterMaterial m = ClusterMaterial::Generate("swarm");
  ASSERT_TRUE(m.Profile("swarm", {"127.0.0.1"}, 55055).Store(home / "swarm.yaml"));
  client::ClusterProfile kubernetes = m.Profile("kube", {}, 0);
  kubernetes.Swarm = {};
  kubernetes.Kubernetes = reflect::Ref<client::KubernetesProfile>::Make({"", "corvanix", 0});
  ASSERT_TRUE(kubernetes.Store(home / "kube.yaml"));
  ASSERT_TRUE(files.Write("provider.yaml",
                          "http:\n  routers:\n    web:\n"
                          "      service: {{ env \"CVX_SERVICE\" }}-{{ date \"MST\" 0 }}\n"));
  ASSERT_TRUE(files.Write("kubeconfig", R"(apiVersion: v1
kind: Config
current-context: c
clusters:
- name: c
  cluster:
    server: https://127.0.0.1:1
users:
- name: u
  user:
    exec:
      apiVersion: client.authentication.k8s.io/v1
      command: cvx-env-plugin
      interactiveMode: IfAvailable
contexts:
- name: c
  context:
    cluster: c
    user: u
)"));
  // It records what it was started with, then fails, so that nothing is dialled.
  ASSERT_TRUE(bin.Write("cvx-env-plugin",
                        "#!/bin/sh\nprintf '%s|%s' \"$CVX_PLUGIN_VAR\" \"$KUBERNETES_EXEC_INFO\" "
                        "> \"$CVX_PLUGIN_OUT\"\nexit 3\n"));
  ASSERT_EQ(::chmod((bin / "cvx-env-plugin").c_str(), 0755), 0);
  const std::vector<std::string> kube_env = {
      "CORVANIX_HOME=" + home.path(), "KUBECONFIG=" + (files / "kubeconfig"), "PATH=" + bin.path(),
      "CVX_PLUGIN_VAR=from-env", "CVX_PLUGIN_OUT=" + (files / "plugin.out")};
  const std::string plugin_failed = "exec plugin \"cvx-env-plugin\" failed with exit code 3";
  const std::string plugin_info =
      R"({"apiVersion":"client.authentication.k8s.io/v1","kind":"ExecCredential",)"
      R"("spec":{"interactive":%s}})";

  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    bool stdin_terminal;
    int status;
    std::string out_line;  // a line the output holds
    std::string error;     // a text the error holds
    std::string plugin;    // what the plugin recorded
  } cases[] = {
      {"the profile directory",
       {"cluster", "get"},
       {"CORVANIX_HOME=" + home.path()},
       false,
       0,
       "swarm",
       "",
       ""},
      {"a provider template's variables and local zone",
       {"apply", "--diff", "--socket", Socket(), "--file", "${CVX_FILES}/provider.yaml"},
       {"CVX_FILES=" + files.path(), "CVX_SERVICE=from-env", "TZ=Asia/Tokyo"},
       false,
       1,
       "+      service: from-env-JST",
       "",
       ""},
      {"the Docker Engine",
       {"setup", "gen", "--cluster", "swarm"},
       {"CORVANIX_HOME=" + home.path(), "DOCKER_HOST=bogus"},
       false,
       1,
       "",
       "unable to connect to the docker API: unable to parse docker host `bogus`",
       ""},
      {"the exec plugin, without a terminal",
       {"get", "nodes", "--cluster", "kube"},
       kube_env,
       false,
       1,
       "",
       plugin_failed,
       "from-env|" + gofmt::Sprintf(plugin_info, "false")},
      {"the exec plugin, on a terminal",
       {"get", "nodes", "--cluster", "kube"},
       kube_env,
       true,
       1,
       "",
       plugin_failed,
       "from-env|" + gofmt::Sprintf(plugin_info, "true")},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    cli::Terminal terminal(out, err, false);
    cmd::Env env(out, err, terminal, c.environment);
    env.SetStdinTerminal(c.stdin_terminal);
    cli::Args argv = {"cvxctl"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto root = NewRootCmdFor(env, argv);
    EXPECT_EQ(cvxctl::Run(*root, env, argv), c.status) << c.label << ": " << err.str();
    if (!c.out_line.empty()) {
      EXPECT_NE(("\n" + out.str()).find("\n" + c.out_line + "\n"), std::string::npos)
          << c.label << ": " << out.str();
    }
    EXPECT_NE(err.str().find(c.error), std::string::npos) << c.label << ": " << err.str();
    if (!c.plugin.empty()) {
      EXPECT_EQ(files.Read("plugin.out"), c.plugin) << c.label;
      std::remove((files / "plugin.out").c_str());
    }
  }
}

}  // namespace
}  // namespace cvxctl
