// A connection to the API server, plain or TLS, for the client's coroutines.
//
// Internal to the kube library: Conn is an Asio stream (async_read_some,
// async_write_some) over TCP, with TLS on top when the server is https, so
// that Beast's HTTP and WebSocket code runs on either. Dial resolves a
// literal address or a name, connects and shakes hands with the settings of
// a RestConfig and the client certificate of the current credentials.
#pragma once

#include <utility>  // before Asio: its awaitable needs std::exchange

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "kube/kubeconfig.h"

namespace kube {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// The parts of a server URL.
struct Endpoint {
  bool tls = true;
  std::string host;  // without brackets
  std::string port;
  std::string prefix;  // path prefix without a trailing "/"
  std::string HostHeader() const;
};

[[nodiscard]] base::Result<Endpoint> ParseServer(const std::string& server);

class Conn {
 public:
  using executor_type = asio::any_io_executor;
  using TlsStream = asio::ssl::stream<beast::tcp_stream&>;

  explicit Conn(executor_type ex) : tcp_(std::make_unique<beast::tcp_stream>(ex)) {}
  Conn(Conn&&) = default;
  Conn& operator=(Conn&&) = default;

  executor_type get_executor() { return tcp_->get_executor(); }
  beast::tcp_stream& tcp() { return *tcp_; }
  TlsStream* tls() { return tls_.get(); }
  void StartTls(std::shared_ptr<asio::ssl::context> ctx) {
    ssl_ctx_ = std::move(ctx);
    tls_ = std::make_unique<TlsStream>(*tcp_, *ssl_ctx_);
  }
  void Close() {
    beast::error_code ec;
    tcp_->socket().shutdown(tcp::socket::shutdown_both, ec);
    tcp_->socket().close(ec);
  }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& b, Token&& token) {
    if (tls_) return tls_->async_read_some(b, std::forward<Token>(token));
    return tcp_->async_read_some(b, std::forward<Token>(token));
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& b, Token&& token) {
    if (tls_) return tls_->async_write_some(b, std::forward<Token>(token));
    return tcp_->async_write_some(b, std::forward<Token>(token));
  }

 private:
  std::unique_ptr<beast::tcp_stream> tcp_;
  std::shared_ptr<asio::ssl::context> ssl_ctx_;
  std::unique_ptr<TlsStream> tls_;
};

// WebSocket teardown for Conn: the TCP connection is closed.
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

}  // namespace kube

namespace kube {

struct DialSettings {
  Endpoint endpoint;
  std::string server_name;                  // checked name and SNI; empty: the host
  std::shared_ptr<asio::ssl::context> tls;  // null for http
  std::vector<std::pair<std::string, std::string>> headers;
};

// Connects to the endpoint and, for https, shakes hands (SNI and the
// checked name: server_name, else the host). Fails with the system's or the
// TLS library's text.
asio::awaitable<base::Result<Conn>> Dial(DialSettings settings);

// Runs `io` until it runs out of work or `ctx` ends; false when the context
// ended first (the io_context is stopped then, its work left undone).
bool RunWithContext(asio::io_context& io, const base::Context& ctx);

}  // namespace kube

namespace kube {
// Lets Beast close a Conn when a WebSocket operation times out.
inline void beast_close_socket(Conn& conn) {
  conn.Close();
}
}  // namespace kube
