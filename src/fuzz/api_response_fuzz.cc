// The control API's response decoding: the input is everything a server
// sends on a fresh connection (HTTP/2 frames: its settings, the response
// headers, the gRPC-framed message and the trailers), read by the client as
// the answer to a GetNodes call over a Unix socket. That covers the HTTP/2
// session, the message framing and its limits, the status from the trailers
// or the HTTP status, and the protobuf decoding of the message.
#include <google/protobuf/stubs/logging.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/context.h"
#include "client/connect.h"
#include "fuzz/fuzz.h"

namespace {

// The socket, in a folder of its own made once per process and removed
// when the process ends.
struct SocketDir {
  SocketDir() {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/cvx-fuzz-XXXXXX";
    if (!mkdtemp(dir.data())) std::abort();
    path = dir + "/api.sock";
  }
  ~SocketDir() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
  std::string path;
};

const std::string& SocketPath() {
  static const SocketDir socket_dir;
  return socket_dir.path;
}

int Listen(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) std::abort();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlink(path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(fd, 1) != 0) {
    std::abort();
  }
  return fd;
}

// The server's side of one connection: accepts it, sends `bytes`, ends its
// sending and reads whatever the client sends until the client closes.
void Serve(int listener, std::string_view bytes) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, 10000) != 1) return;  // the client never dialled
  const int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn < 0) return;
  while (!bytes.empty()) {
    const ssize_t n = send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  shutdown(conn, SHUT_WR);
  char buf[4096];
  while (read(conn, buf, sizeof(buf)) > 0) {
  }
  close(conn);
}

}  // namespace

CVX_FUZZ_TARGET(api_response) {
  if (size > 64 * 1024) return 0;
  // The protobuf library logs each string that is not UTF-8 before the
  // decoding fails; the failure is what counts here.
  static const bool quiet = (google::protobuf::SetLogHandler(nullptr), true);
  (void)quiet;
  const std::string& path = SocketPath();
  const int listener = Listen(path);
  std::thread server(Serve, listener, fuzz::View(data, size));
  {
    // A response that neither ends nor closes the connection would wait
    // for this deadline: the run reports it as a hang.
    const base::Context ctx = base::Context::Background().WithTimeout(std::chrono::seconds(30));
    auto client = client::NewUNIXClient(ctx, path);
    if (client) {
      auto nodes = client->GetNodes(ctx, GetNodesRequest());
      if (nodes) {
        for (const Node& node : nodes->nodes()) (void)(node.id().size() + node.name().size());
      } else {
        (void)nodes.error().message();
      }
    }
  }  // the client's connection closes here, which ends the server's reading
  server.join();
  close(listener);
  return 0;
}
