// `setup gen` against a real Docker Engine: the test starts its own daemon on
// a private socket in a temporary folder, makes it a one-node swarm, and
// checks that node detection finds that node and that the Engine accepts
// both rendered stacks (networks, volumes, secrets, configs, services and
// their component labels). Skipped, with the reason, where no daemon can be
// started (not root, no dockerd). The daemon is stopped at the end.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "cmd/cvxctl/setup/gen_test_util.h"
#include "testing/background.h"

namespace cvxctl::gentest {
namespace {

using namespace std::chrono_literals;

// The first of `candidates` that is an executable file, else the program
// `name` found on PATH, else "".
std::string FindProgram(const std::vector<std::string>& candidates, const std::string& name) {
  for (const auto& c : candidates) {
    if (::access(c.c_str(), X_OK) == 0) return c;
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string file = std::string(dirs.substr(0, colon)) + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return file;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

class GenEngineTest : public GenTest {
 protected:
  void SetUp() override {
    GenTest::SetUp();
    if (HasFatalFailure()) return;
    if (::geteuid() != 0)
      GTEST_SKIP() << "a Docker daemon needs root; running as uid " << ::geteuid();
    dockerd_ = FindProgram({"/usr/sbin/dockerd", "/usr/bin/dockerd"}, "dockerd");
    // Debian's client matches Debian's daemon; any other on PATH will do.
    docker_ = FindProgram({"/usr/bin/docker"}, "docker");
    if (dockerd_.empty() || docker_.empty()) {
      GTEST_SKIP() << "no dockerd or docker program (the set-up script installs docker.io)";
    }
    engine_dir_ = dir_ / "engine";
    fs::create_directories(engine_dir_);
    socket_ = engine_dir_ + "/docker.sock";
    StartDaemon();
    if (IsSkipped() || HasFatalFailure()) return;
    const auto init = Docker({"swarm", "init", "--advertise-addr", "127.0.0.1"});
    if (init.status != 0) GTEST_SKIP() << "the daemon cannot start a swarm: " << init.err;
  }
  void TearDown() override {
    StopDaemon();
    if (!engine_dir_.empty()) {
      std::error_code ec;
      fs::remove_all(engine_dir_, ec);
    }
    GenTest::TearDown();
  }

  void StartDaemon() {
    const std::string log = engine_dir_ + "/dockerd.log";
    daemon_ = std::make_unique<cvxtest::Background>(
        std::vector<std::string>{
            dockerd_, "--host=unix://" + socket_, "--data-root=" + engine_dir_ + "/root",
            "--exec-root=" + engine_dir_ + "/exec", "--pidfile=" + engine_dir_ + "/docker.pid",
            "--iptables=false", "--bridge=none", "--storage-driver=vfs"},
        log, "");
    if (daemon_->pid() <= 0) {
      daemon_.reset();
      GTEST_SKIP() << "cannot start dockerd";
    }
    // Bounded wait for the daemon to answer on its socket.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (daemon_->Ended()) {
        daemon_.reset();
        GTEST_SKIP() << "dockerd ended at start-up:\n" << Tail(log);
      }
      if (Docker({"version", "--format", "{{.Server.Version}}"}).status == 0) return;
      std::this_thread::sleep_for(200ms);
    }
    GTEST_SKIP() << "dockerd did not answer within 60 s:\n" << Tail(log);
  }

  void StopDaemon() {
    if (!daemon_) return;
    // The swarm's gateway bridge is a host interface that outlives the
    // daemon unless the swarm is left and the network removed first.
    Docker({"swarm", "leave", "--force"});
    Docker({"network", "rm", "docker_gwbridge"});
    daemon_->Stop(30s);
    daemon_.reset();
  }

  static std::string Tail(const std::string& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
  }

  // Runs the docker client `cli` (the one matching the daemon by default).
  cvxtest::ProcessResult Docker(std::vector<std::string> args, const std::string& cli = {}) {
    args.insert(args.begin(), "--host=unix://" + socket_);
    cvxtest::RunOptions options;
    options.env = {"DOCKER_HOST", "DOCKER_CONTEXT", "DOCKER_CONFIG=" + engine_dir_ + "/config"};
    options.timeout = 120s;
    auto r = cvxtest::Run(cli.empty() ? docker_ : cli, args, options);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : cvxtest::ProcessResult{};
  }

  std::string Label(const std::string& what, const std::string& name) {
    auto r = Docker({what, "inspect", "--format",
                     "{{index .Spec.Labels \"com.quorrel.corvanix.component\"}}", name});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  std::string dockerd_, docker_, engine_dir_, socket_;
  std::unique_ptr<cvxtest::Background> daemon_;
};

TEST_F(GenEngineTest, DetectsTheNodeAndBothStacksDeploy) {
  SetUpCluster("prod", {"--swarm.hosts=127.0.0.1"});
  const auto id = Docker({"info", "--format", "{{.Swarm.NodeID}}"});
  ASSERT_EQ(id.status, 0) << id.err;
  const std::string node = id.out.substr(0, id.out.find('\n'));
  ASSERT_FALSE(node.empty());

  const std::vector<std::string> env = {"DOCKER_HOST=unix://" + socket_};
  const auto controllers = Gen({"--cluster=prod", "--controllers=1"}, env);
  ASSERT_EQ(controllers.status, 0) << controllers.err;
  EXPECT_NE(controllers.out.find("node.id == " + node), std::string::npos) << controllers.out;
  ASSERT_TRUE(dir_.Write("work/controllers.yml", controllers.out));

  const auto proxies = Gen({"--cluster=prod", "--proxies=2"}, env);
  ASSERT_EQ(proxies.status, 0) << proxies.err;
  ASSERT_TRUE(dir_.Write("work/proxies.yml", proxies.out));

  // "stack config" checks a compose file on the client side; clients older
  // than the Engine's own may lack it, so the first client that has it runs.
  std::string checker;
  for (const auto& cli : {docker_, FindProgram({}, "docker")}) {
    if (!cli.empty() &&
        Docker({"stack", "config", "--help"}, cli).out.find("Usage:  docker stack config") !=
            std::string::npos) {
      checker = cli;
      break;
    }
  }
  if (checker.empty()) {
    std::cout
        << "no docker client with \"stack config\": the files are checked by deployment only\n";
  } else {
    for (const char* file : {"controllers.yml", "proxies.yml"}) {
      const auto config =
          Docker({"stack", "config", "-c", dir_ / ("work/" + std::string(file))}, checker);
      EXPECT_EQ(config.status, 0) << file << ": " << config.err;
      EXPECT_NE(config.out.find("com.quorrel.corvanix.component"), std::string::npos);
    }
  }

  auto deployed = Docker({"stack", "deploy", "-c", dir_ / "work/controllers.yml", "ctl"});
  ASSERT_EQ(deployed.status, 0) << deployed.err;
  EXPECT_EQ(Label("service", "ctl_controller-0"), "controllers\n");
  EXPECT_EQ(Label("service", "ctl_api-proxies"), "api-proxies\n");
  EXPECT_EQ(Docker({"network", "inspect", "--format",
                    "{{index .Labels \"com.quorrel.corvanix.component\"}}", "ctl_control"})
                .out,
            "control-network\n");
  EXPECT_EQ(Docker({"secret", "ls", "--format", "{{.Name}}"}).out, "ctl_bundle\n");

  // The proxies need the join-token config that the controllers make.
  auto token = Docker({"config", "create", "prod-proxy", dir_ / "work/bundle.zip"});
  ASSERT_EQ(token.status, 0) << token.err;
  deployed = Docker({"stack", "deploy", "-c", dir_ / "work/proxies.yml", "prx"});
  ASSERT_EQ(deployed.status, 0) << deployed.err;
  EXPECT_EQ(Label("service", "prx_proxies"), "proxies\n");
  EXPECT_EQ(Docker({"service", "inspect", "--format", "{{.Spec.Mode.Replicated.Replicas}}",
                    "prx_proxies"})
                .out,
            "2\n");

  for (const char* stack : {"ctl", "prx"}) {
    const auto removed = Docker({"stack", "rm", stack});
    EXPECT_EQ(removed.status, 0) << removed.err;
  }
}

}  // namespace
}  // namespace cvxctl::gentest
