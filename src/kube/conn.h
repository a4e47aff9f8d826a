// A connection to the API server, plain or TLS, made by the tool's one dial
// (net/dial.h).
//
// Internal to the kube library. Dial connects and shakes hands with the
// settings of a RestConfig and the client certificate of the current
// credentials, waiting through the call's net::Waiter, so that cancelling
// the call's context or its deadline ends it. The REST calls then exchange
// one request on the connection (net/http.h); the port-forward's streams
// wrap it in a Conn, an Asio stream (async_read_some, async_write_some) on
// the forward's io_context, so that Beast's HTTP and WebSocket code runs on
// it.
#pragma once

#include <utility>  // before Asio: its awaitable needs std::exchange

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "kube/kubeconfig.h"
#include "net/dial.h"

namespace kube {

namespace asio = boost::asio;
namespace beast = boost::beast;

// The parts of a server URL.
struct Endpoint {
  bool tls = true;
  std::string host;  // without brackets
  std::string port;
  std::string prefix;  // path prefix without a trailing "/"
  std::string HostHeader() const;
};

[[nodiscard]] base::Result<Endpoint> ParseServer(const std::string& server);

// A dialled connection as an Asio stream on one executor. Reads and writes
// run on the connection when it is ready and wait for it on the executor;
// one read and one write may be pending at once. Close ends both directions
// and ends the pending waits (operation_aborted).
class Conn {
 public:
  using executor_type = asio::any_io_executor;

  // Takes the connection; fails when its descriptor cannot be watched.
  [[nodiscard]] static base::Result<Conn> Wrap(executor_type ex, std::unique_ptr<net::Conn> conn);
  Conn(Conn&&) = default;
  Conn& operator=(Conn&&) = default;

  executor_type get_executor() { return io_->watch.get_executor(); }
  void Close();

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& b, Token&& token) {
    return asio::async_compose<Token, void(beast::error_code, std::size_t)>(
        Op<Buffers, true>{io_.get(), b}, token, io_->watch);
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& b, Token&& token) {
    return asio::async_compose<Token, void(beast::error_code, std::size_t)>(
        Op<Buffers, false>{io_.get(), b}, token, io_->watch);
  }

 private:
  // Kept in place while the Conn moves, for the operations pending on it.
  struct IO {
    IO(std::unique_ptr<net::Conn> c, asio::posix::stream_descriptor w)
        : conn(std::move(c)), watch(std::move(w)) {}
    std::unique_ptr<net::Conn> conn;
    // A second descriptor of the socket, whose readiness the executor waits for.
    asio::posix::stream_descriptor watch;
    bool closed = false;
  };
  explicit Conn(std::unique_ptr<IO> io) : io_(std::move(io)) {}

  // Moves bytes of the first non-empty buffer once: how it went, with the
  // bytes moved in `*n` and the error in `*ec`.
  static net::IOResult::State Step(IO& io, bool read, char* data, std::size_t size, std::size_t* n,
                                   beast::error_code* ec);

  // One read or write: first from the executor (never inside the call that
  // starts it), then again each time the socket is ready.
  template <class Buffers, bool kRead>
  struct Op {
    IO* io;
    Buffers buffers;
    bool started = false;

    template <class Self>
    void operator()(Self& self, beast::error_code ec = {}) {
      if (!started) {
        started = true;
        asio::post(io->watch.get_executor(), std::move(self));
        return;
      }
      if (ec) return self.complete(ec, 0);
      if (io->closed) return self.complete(asio::error::operation_aborted, 0);
      char* data = nullptr;
      std::size_t size = 0;
      for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
           ++it) {
        const asio::const_buffer b(*it);
        if (b.size() == 0) continue;
        // A write only reads the bytes; the pointer is not written through.
        data = static_cast<char*>(const_cast<void*>(b.data()));
        size = b.size();
        break;
      }
      if (size == 0) return self.complete(ec, 0);
      std::size_t n = 0;
      const auto state = Step(*io, kRead, data, size, &n, &ec);
      if (state == net::IOResult::kWantRead) {
        io->watch.async_wait(asio::posix::descriptor_base::wait_read, std::move(self));
      } else if (state == net::IOResult::kWantWrite) {
        io->watch.async_wait(asio::posix::descriptor_base::wait_write, std::move(self));
      } else {
        self.complete(ec, n);
      }
    }
  };

  std::unique_ptr<IO> io_;
};

// WebSocket teardown for Conn: the connection is closed.
void teardown(beast::role_type, Conn& conn, beast::error_code& ec);
template <class TeardownHandler>
void async_teardown(beast::role_type, Conn& conn, TeardownHandler&& handler) {
  conn.Close();
  asio::post(conn.get_executor(),
             [h = std::forward<TeardownHandler>(handler)]() mutable { h(beast::error_code{}); });
}

// TLS client settings: the server check (CA, or the system's roots, or none
// when insecure) and, when given, the client certificate.
[[nodiscard]] base::Result<std::shared_ptr<asio::ssl::context>> ClientTlsContext(
    const RestConfig& config, const std::string& cert_pem, const std::string& key_pem);

struct DialSettings {
  Endpoint endpoint;
  std::string server_name;                  // checked name and SNI; empty: the host
  std::shared_ptr<asio::ssl::context> tls;  // null for http
  std::vector<std::pair<std::string, std::string>> headers;
};

// Connects to the endpoint and, for https, shakes hands (SNI and the
// checked name: server_name, else the host), waiting through `waiter`.
// Fails with "dial tcp HOST:PORT: ..." or "tls handshake with HOST:PORT:
// ..." and the system's or the TLS library's text, or with the ended
// context's error.
[[nodiscard]] base::Result<std::unique_ptr<net::Conn>> Dial(net::Waiter& waiter,
                                                            const DialSettings& settings);

// Lets Beast close a Conn when a WebSocket operation times out.
inline void beast_close_socket(Conn& conn) {
  conn.Close();
}

}  // namespace kube
