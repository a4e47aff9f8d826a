// cvxctl-sandbox: a local controller that serves the control API so that the
// tool can be tried without a cluster.
//
// It serves over TCP with mutual TLS, from a credential bundle written by
// `cvxctl setup` (ca.crt, ca.key, srv.crt, srv.key), and over a Unix socket
// without TLS (only the owner may connect to it). Its state lives in a data
// directory (see state.h). Main is the whole program; Server lets tests run
// the same controller in-process.
#pragma once

#include <grpcpp/server.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "sandbox/controller.h"
#include "sandbox/state.h"

namespace sandbox {

struct Options {
  std::string bundle;  // credential bundle (zip); needed with `listen`
  std::string listen;  // HOST:PORT for mutual TLS; port 0 picks a free port
  std::string socket;  // Unix socket path, served without TLS
  std::string data;    // data directory
  int proxies = 2;     // proxy nodes besides this controller
};

// Parses the arguments that follow the program name. Returns nullopt when
// help was asked for (`--help`, `-h`).
[[nodiscard]] base::Result<std::optional<Options>> ParseArgs(const std::vector<std::string>& args);

// The usage text `--help` prints.
std::string Usage();

class Server {
 public:
  // Opens the data directory, loads the bundle and starts serving. Calls are
  // logged on `log`, which must outlive the server.
  [[nodiscard]] static base::Result<std::unique_ptr<Server>> Start(const Options& options,
                                                                   std::ostream& log);
  ~Server();

  // "HOST:PORT" actually listened on (empty without `listen`).
  const std::string& tcp_address() const { return tcp_address_; }
  // The absolute socket path (empty without `socket`).
  const std::string& socket_path() const { return socket_path_; }

  // Stops accepting calls, lets running ones finish for up to a second and
  // cancels the rest. Idempotent.
  void Shutdown();

 private:
  Server() = default;

  std::unique_ptr<State> state_;
  std::unique_ptr<Controller> controller_;
  std::unique_ptr<grpc::Server> server_;
  std::string tcp_address_;
  std::string socket_path_;
  bool stopped_ = false;
};

// The program: parses `args` (without the program name), serves until SIGINT
// or SIGTERM, and returns the exit status (0 after a signal or help, 1 on an
// error, 2 on a usage error). Prints "listening on HOST:PORT" as the first
// line of `out` when listening on TCP.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sandbox
