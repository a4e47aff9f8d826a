// cvxctl reads no OpenSSL configuration file: OPENSSL_CONF names a FIFO
// that nobody writes, which an open() for reading would wait on until the
// run's time is up. The commands cover both ways OpenSSL gets initialised:
// key generation (setup) and a TLS channel to the control API (get nodes,
// to an address where nothing listens).
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

// A loopback port where nothing listens: bound to port 0, then closed.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

TEST(OpenSSLConfigTest, CommandsNeverOpenTheConfigurationFile) {
  auto bin = cvxtest::Cvxctl();
  ASSERT_TRUE(bin) << bin.error().message();
  cvxtest::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(mkfifo((dir / "openssl.cnf").c_str(), 0600), 0);
  int port = ClosedPort();
  ASSERT_NE(port, 0);

  cvxtest::RunOptions options;
  options.env = {"CORVANIX_HOME=" + (dir / "home"), "OPENSSL_CONF=" + (dir / "openssl.cnf")};
  options.dir = dir.path();
  options.timeout = std::chrono::seconds(30);

  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"key generation",
       {"setup", "--cluster", "tls", "--onpremise.hosts", "127.0.0.1", "--onpremise.port",
        std::to_string(port), "--output", "bundle.zip"},
       0},
      // Refused: the command fails, but only after setting up TLS.
      {"TLS channel", {"get", "nodes", "--cluster", "tls"}, 1},
  };
  for (const Case& c : cases) {
    auto r = cvxtest::Run(*bin, c.args, options);
    ASSERT_TRUE(r) << c.label << ": " << r.error().message();
    EXPECT_EQ(r->status, c.status) << c.label << ": " << r->err;
  }
}

}  // namespace
