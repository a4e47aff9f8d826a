// `setup gen` against a real Docker Engine: the test starts its own daemon on
// a private socket in a temporary folder, makes it a one-node swarm, and
// checks that node detection finds that node and that the Engine accepts
// both rendered stacks (networks, volumes, secrets, configs, services and
// their component labels). Skipped, with the reason, where no daemon can be
// started (not root, no dockerd). The daemon is stopped at the end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "cmd/cvxctl/setup/gen_test_util.h"

extern char** environ;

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
    std::vector<std::string> args = {dockerd_,
                                     "--host=unix://" + socket_,
                                     "--data-root=" + engine_dir_ + "/root",
                                     "--exec-root=" + engine_dir_ + "/exec",
                                     "--pidfile=" + engine_dir_ + "/docker.pid",
                                     "--iptables=false",
                                     "--bridge=none",
                                     "--storage-driver=vfs"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned =
        posix_spawn(&daemon_pid_, dockerd_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      daemon_pid_ = -1;
      GTEST_SKIP() << "cannot start dockerd: " << std::strerror(spawned);
    }
    // Bounded wait for the daemon to answer on its socket.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      int status;
      if (::waitpid(daemon_pid_, &status, WNOHANG) == daemon_pid_) {
        daemon_pid_ = -1;
        GTEST_SKIP() << "dockerd ended at start-up:\n" << Tail(log);
      }
      if (Docker({"version", "--format", "{{.Server.Version}}"}).status == 0) return;
      std::this_thread::sleep_for(200ms);
    }
    GTEST_SKIP() << "dockerd did not answer within 60 s:\n" << Tail(log);
  }

  void StopDaemon() {
    if (daemon_pid_ <= 0) return;
    // The swarm's gateway bridge is a host interface that outlives the
    // daemon unless the swarm is left and the network removed first.
    Docker({"swarm", "leave", "--force"});
    Docker({"network", "rm", "docker_gwbridge"});
    ::kill(daemon_pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    int status;
    while (::waitpid(daemon_pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(daemon_pid_, SIGKILL);
        ::waitpid(daemon_pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    daemon_pid_ = -1;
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
  pid_t daemon_pid_ = -1;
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
