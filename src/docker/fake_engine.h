// A fake Docker Engine for tests: a Beast server on a Unix socket or on
// loopback TCP with TLS, answering each request as the test scripts it and
// keeping what it saw ("METHOD TARGET HOST"). It serves one connection at a
// time on its own thread and stops when destroyed.
#pragma once

// Asio's TLS layer calls OpenSSL functions that OpenSSL 3 marks deprecated;
// a test that links the key generation library (which hides them) must
// include this header before any OpenSSL header.
#undef OPENSSL_NO_DEPRECATED
#undef OPENSSL_API_COMPAT

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace docker::fake {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

using Request = http::request<http::string_body>;
using Reply = http::response<http::string_body>;
// nullopt: hold the connection without answering until the client closes it
// or the engine stops.
using Handler = std::function<std::optional<Reply>(const Request&)>;

inline Reply Json(http::status status, std::string body, std::string api_version = "1.41") {
  Reply r{status, 11};
  r.set(http::field::content_type, "application/json");
  r.set("Api-Version", api_version);
  r.body() = std::move(body);
  r.prepare_payload();
  return r;
}

class FakeEngine {
 public:
  // Serves on the Unix socket `path`.
  FakeEngine(const std::string& path, Handler handler) : handler_(std::move(handler)) {
    local_ = std::make_unique<net::local::stream_protocol::acceptor>(
        ioc_, net::local::stream_protocol::endpoint(path));
    thread_ = std::thread([this] {
      for (;;) {
        net::local::stream_protocol::socket s(ioc_);
        beast::error_code ec;
        local_->accept(s, ec);
        if (ec || stopping()) return;
        Serve(s);
      }
    });
  }
  // Serves TLS on 127.0.0.1, port chosen by the system.
  FakeEngine(net::ssl::context& tls, Handler handler) : handler_(std::move(handler)) {
    tcp_ = std::make_unique<net::ip::tcp::acceptor>(
        ioc_, net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    thread_ = std::thread([this, &tls] {
      for (;;) {
        net::ssl::stream<net::ip::tcp::socket> s(ioc_, tls);
        beast::error_code ec;
        tcp_->accept(s.next_layer(), ec);
        if (ec || stopping()) return;
        s.handshake(net::ssl::stream_base::server, ec);
        if (!ec) Serve(s);
      }
    });
  }
  ~FakeEngine() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    // Shutting the listening socket down ends a blocked accept.
    ::shutdown(local_ ? local_->native_handle() : tcp_->native_handle(), SHUT_RDWR);
    thread_.join();
  }
  int port() const { return tcp_->local_endpoint().port(); }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  bool stopping() {
    std::lock_guard lock(mu_);
    return stop_;
  }
  template <class Stream>
  void Serve(Stream& s) {
    beast::flat_buffer buffer;
    Request req;
    beast::error_code ec;
    http::read(s, buffer, req, ec);
    if (ec) return;
    {
      std::lock_guard lock(mu_);
      seen_.push_back(std::string(req.method_string()) + " " + std::string(req.target()) + " " +
                      std::string(req[http::field::host]));
    }
    auto reply = handler_(req);
    if (!reply) {
      Hold(beast::get_lowest_layer(s).native_handle());
      return;
    }
    if (req.method() == http::verb::head) reply->body().clear();
    http::write(s, *reply, ec);
  }

  // Keeps an unanswered connection until the client closes it or the engine
  // stops, so that the engine takes the client's next connection.
  void Hold(int fd) {
    while (!stopping()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char discard[512];
      if (::recv(fd, discard, sizeof discard, 0) <= 0) return;
    }
  }

  Handler handler_;
  net::io_context ioc_;
  std::unique_ptr<net::local::stream_protocol::acceptor> local_;
  std::unique_ptr<net::ip::tcp::acceptor> tcp_;
  std::thread thread_;
  std::mutex mu_;
  bool stop_ = false;
  std::vector<std::string> seen_;
};

}  // namespace docker::fake
