#include "kube/conn.h"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/hostport.h"
#include "gofmt/format.h"

namespace kube {

std::string Endpoint::HostHeader() const {
  return base::JoinHostPort(host, port);
}

base::Result<Endpoint> ParseServer(const std::string& server) {
  Endpoint ep;
  std::string rest;
  if (server.starts_with("https://")) {
    rest = server.substr(8);
  } else if (server.starts_with("http://")) {
    ep.tls = false;
    rest = server.substr(7);
  } else {
    return gofmt::Errorf("invalid server address %q: the scheme must be https or http", server);
  }
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string path = rest.substr(authority.size());
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty() && path.back() == '/') path.pop_back();
  ep.prefix = path;
  auto split = base::SplitHostPortOr(authority, ep.tls ? "443" : "80");
  if (!split) return gofmt::Errorf("invalid server address %q", server);
  ep.host = std::move(split->host);
  ep.port = std::move(split->port);
  if (ep.host.empty()) return gofmt::Errorf("invalid server address %q: no host", server);
  return ep;
}

void teardown(beast::role_type, Conn& conn, beast::error_code& ec) {
  conn.Close();
  ec = {};
}

base::Result<std::shared_ptr<asio::ssl::context>> ClientTlsContext(const RestConfig& config,
                                                                   const std::string& cert_pem,
                                                                   const std::string& key_pem) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  beast::error_code ec;
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  if (config.insecure) {
    ctx->set_verify_mode(asio::ssl::verify_none, ec);
  } else {
    ctx->set_verify_mode(asio::ssl::verify_peer, ec);
    if (!config.ca_pem.empty()) {
      ctx->add_certificate_authority(asio::buffer(config.ca_pem), ec);
      if (ec) return gofmt::Errorf("unable to load the certificate authority: %s", ec.message());
    } else {
      ctx->set_default_verify_paths(ec);
    }
  }
  if (!cert_pem.empty()) {
    ctx->use_certificate_chain(asio::buffer(cert_pem), ec);
    if (ec) return gofmt::Errorf("unable to load the client certificate: %s", ec.message());
    ctx->use_private_key(asio::buffer(key_pem), asio::ssl::context::pem, ec);
    if (ec) return gofmt::Errorf("unable to load the client key: %s", ec.message());
  }
  return ctx;
}

asio::awaitable<base::Result<Conn>> Dial(DialSettings s) {
  auto ex = co_await asio::this_coro::executor;
  beast::error_code ec;
  tcp::resolver resolver(ex);
  auto results = co_await resolver.async_resolve(s.endpoint.host, s.endpoint.port,
                                                 asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return gofmt::Errorf("dial tcp %s: %s", s.endpoint.HostHeader(), ec.message());
  Conn conn(ex);
  co_await conn.tcp().async_connect(results, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return gofmt::Errorf("dial tcp %s: %s", s.endpoint.HostHeader(), ec.message());
  conn.tcp().socket().set_option(tcp::no_delay(true), ec);
  if (!s.endpoint.tls) co_return std::move(conn);

  conn.StartTls(s.tls);
  const std::string name = s.server_name.empty() ? s.endpoint.host : s.server_name;
  beast::error_code addr_ec;
  asio::ip::make_address(name, addr_ec);
  if (addr_ec) SSL_set_tlsext_host_name(conn.tls()->native_handle(), name.c_str());
  if (SSL_CTX_get_verify_mode(s.tls->native_handle()) != SSL_VERIFY_NONE)
    conn.tls()->set_verify_callback(asio::ssl::host_name_verification(name), ec);
  co_await conn.tls()->async_handshake(asio::ssl::stream_base::client,
                                       asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    std::string why = ec.message();
    long verify = SSL_get_verify_result(conn.tls()->native_handle());
    if (verify != X509_V_OK) why = X509_verify_cert_error_string(verify);
    co_return gofmt::Errorf("tls handshake with %s: %s", s.endpoint.HostHeader(), why);
  }
  co_return std::move(conn);
}

bool RunWithContext(asio::io_context& io, const base::Context& ctx) {
  if (ctx.Done()) return false;
  auto reg = ctx.AfterCancel([&io] { io.stop(); });
  if (auto deadline = ctx.Deadline()) {
    while (!io.stopped() && base::Context::Clock::now() < *deadline) io.run_until(*deadline);
  } else {
    io.run();
  }
  reg.Stop();
  if (ctx.Done()) {
    io.stop();
    return false;
  }
  return true;
}

}  // namespace kube
