// The built cvxctl-sandbox as operators run it: its command line, the
// "listening on" line, serving over loopback, and a clean stop on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "client/connect.h"
#include "sandbox/sandbox.h"
#include "sandbox/test_sandbox.h"
#include "testing/process.h"

// posix_spawn passes this environment on to the sandbox.
extern char** environ;

namespace sandbox {
namespace {

using namespace std::chrono_literals;
using testing::ClusterMaterial;
using testing::TempDir;

// The program sits beside this test in the build tree.
std::string Program() {
  char self[4096];
  // readlink does not add a terminating NUL, so one byte is kept spare and only the returned
  // length is used.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  EXPECT_GT(n, 0);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  // Keeps the directory up to and including its last slash and appends the program's name.
  return path.substr(0, path.rfind('/') + 1) + "cvxctl-sandbox";
}

TEST(SandboxArgsTest, ParsesTheCommandLine) {
  // Mixes the "--flag=value" form with the separate-value form.
  auto parsed = ParseArgs({"--data", "d", "--listen=127.0.0.1:0", "--bundle", "b.zip", "--socket",
                           "s.sock", "--proxies", "0"});
  ASSERT_TRUE(parsed && *parsed);
  EXPECT_EQ((*parsed)->data, "d");
  EXPECT_EQ((*parsed)->listen, "127.0.0.1:0");
  EXPECT_EQ((*parsed)->bundle, "b.zip");
  EXPECT_EQ((*parsed)->socket, "s.sock");
  EXPECT_EQ((*parsed)->proxies, 0);
  // Help is still reported when it comes after other flags.
  EXPECT_EQ(ParseArgs({"--data", "d", "--help"}).value(), std::nullopt);

  struct Case {
    std::vector<std::string> args;
    const char* want;
  };
  // Each case triggers one check in ParseArgs and compares the exact message it returns.
  const Case cases[] = {
      {{"--socket", "s"}, "missing --data"},
      {{"--data", "d"}, "missing --listen or --socket"},
      {{"--data", "d", "--listen", "127.0.0.1:0"}, "--listen needs --bundle"},
      {{"--data", "d", "--bundle", "b", "--listen", "localhost"},
       R"(invalid --listen address "localhost": expected HOST:PORT)"},
      {{"--data", "d", "--socket", "s", "--proxies", "-1"},
       R"(invalid value "-1" for --proxies: a number from 0 to 9999)"},
      {{"--data", "d", "--verbose"}, R"(unknown flag "--verbose")"},
      {{"--data"}, "flag --data needs a value"},
  };
  for (const Case& c : cases) {
    auto r = ParseArgs(c.args);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
}

TEST(SandboxProcessTest, HelpAndUsageErrors) {
  auto help = cvxtest::Run(Program(), {"--help"});
  ASSERT_TRUE(help);
  EXPECT_EQ(help->status, 0);
  EXPECT_EQ(help->out, Usage());

  // A missing --data is a usage error: status 2, with the message and a hint on stderr.
  auto wrong = cvxtest::Run(Program(), {"--socket", "x.sock"});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 2);
  EXPECT_EQ(wrong->err, "cvxctl-sandbox: missing --data\nRun 'cvxctl-sandbox --help' for usage.\n");
}

TEST(SandboxProcessTest, ServesUntilTerminated) {
  TempDir dir;
  // Generates a CA and the server and client material for cluster "demo", then writes the bundle
  // the sandbox reads.
  ClusterMaterial m = ClusterMaterial::Generate("demo");
  m.WriteBundle(dir / "bundle.zip");

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout goes into the pipe, and its stderr goes to a file so that its log and stop
  // lines can be read after it exits.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string err_path = dir / "stderr";
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> args = {Program(),    "--bundle",    dir / "bundle.zip",
                                   "--listen",   "127.0.0.1:0", "--data",
                                   dir / "data", "--proxies",   "1"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copy of the write end, so read sees end of file if the child exits
  // before printing.
  close(out[1]);

  // The first line tells where it listens.
  std::string first;
  pollfd pfd{out[0], POLLIN, 0};
  // Reads until a newline arrives, a 30-second poll times out, or the pipe closes.
  while (first.find('\n') == std::string::npos && poll(&pfd, 1, 30000) == 1) {
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    first.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  const std::string prefix = "listening on 127.0.0.1:";
  // rfind from position 0 is a starts-with test.
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  // stoi stops at the newline after the port.
  int port = std::stoi(first.substr(prefix.size()));
  EXPECT_GT(port, 0);

  auto ctx = base::Context::Background().WithTimeout(30s);
  auto client =
      client::NewClient(ctx, m.Profile("demo", {"127.0.0.1"}, static_cast<std::uint16_t>(port)));
  ASSERT_TRUE(client);
  auto nodes = client->GetNodes(ctx, {});
  ASSERT_TRUE(nodes) << nodes.error().message();
  // Two nodes: the controller plus the one proxy from "--proxies 1".
  EXPECT_EQ(nodes->nodes_size(), 2);

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // The process must exit on its own with status 0 after SIGTERM, not be killed by the signal.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string err = dir.Read("stderr");
  // The controller logs each call on stderr together with its peer address.
  EXPECT_NE(err.find(" GetNodes from ipv4:127.0.0.1:"), std::string::npos) << err;
  // 15 is SIGTERM.
  EXPECT_NE(err.find("cvxctl-sandbox: stopping on signal 15\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace sandbox
