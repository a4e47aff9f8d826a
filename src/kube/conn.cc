/*
 * Parses the server URL into an Endpoint, builds the TLS client context, dials the endpoint
 * through a net::Waiter, and adapts a dialled net::Conn into the Asio stream Conn. Dial takes a
 * DialSettings built from those parts and, for https, hands its ssl context and checked name to
 * net::Dial. Conn::Wrap keeps the net::Conn for the bytes and a second descriptor of the same
 * socket for the executor's readiness waits. Close, teardown and beast_close_socket all end both.
 */
#include "kube/conn.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include "base/hostport.h"
#include "gofmt/format.h"
#include "net/http.h"
#include "net/tls_context.h"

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
  // The authority ends at the first '/', '?' or '#'; with none of them it is the whole rest.
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string path = rest.substr(authority.size());
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty() && path.back() == '/') path.pop_back();
  ep.prefix = path;
  auto split = base::SplitHostPortOr(authority, ep.tls ? "443" : "80");
  // SplitHostPortOr supplies the scheme's default port when the authority has none.
  if (!split) return gofmt::Errorf("invalid server address %q", server);
  ep.host = std::move(split->host);
  ep.port = std::move(split->port);
  if (ep.host.empty()) return gofmt::Errorf("invalid server address %q: no host", server);
  return ep;
}

base::Result<Conn> Conn::Wrap(executor_type ex, std::unique_ptr<net::Conn> conn) {
  // Closed on exec, as the socket it copies: a credential plugin started
  // meanwhile must not hold the connection open.
  const int fd = ::fcntl(conn->fd(), F_DUPFD_CLOEXEC, 0);
  // errno is read immediately after the failing fcntl.
  if (fd < 0) return base::Error::FromErrno("fcntl", "", errno);
  return Conn(std::make_unique<IO>(std::move(conn), asio::posix::stream_descriptor(ex, fd)));
}

void Conn::Close() {
  // A second Close, or a Close on a moved-from Conn, does nothing.
  if (!io_ || io_->closed) return;
  io_->closed = true;
  io_->conn->Shutdown();
  beast::error_code ec;
  // Cancelling the watch ends pending waits with operation_aborted, and any later Op step sees
  // `closed`.
  io_->watch.cancel(ec);
}

net::IOResult::State Conn::Step(IO& io, bool read, char* data, std::size_t size, std::size_t* n,
                                beast::error_code* ec) {
  const net::IOResult r = read ? io.conn->Read(data, size) : io.conn->Write(data, size);
  // kWantRead and kWantWrite leave `*n` and `*ec` untouched, so Op waits for readiness and
  // retries.
  if (r.state == net::IOResult::kDone) *n = r.n;
  if (r.state == net::IOResult::kClosed || r.state == net::IOResult::kFailed) {
    *ec = net::ErrorCode(r, read);
  }
  return r.state;
}

void teardown(beast::role_type, Conn& conn, beast::error_code& ec) {
  conn.Close();
  // Closing is reported as success regardless of the connection's state.
  ec = {};
}

base::Result<std::shared_ptr<asio::ssl::context>> ClientTlsContext(const RestConfig& config,
                                                                   const std::string& cert_pem,
                                                                   const std::string& key_pem) {
  net::ClientTlsMaterial material{
      .verify = !config.insecure, .cert_pem = cert_pem, .key_pem = key_pem};
  // An empty ca_pem leaves the material's default verification source.
  if (!config.ca_pem.empty()) material.ca_pem = config.ca_pem;
  auto ctx = net::NewClientTlsContext(material);
  if (ctx) return std::move(*ctx);
  // Maps the failing step to its message. kKey breaks out to the final return, so every step
  // returns an error.
  switch (ctx.error().step) {
    case net::TlsContextFailure::kCA:
      return gofmt::Errorf("unable to load the certificate authority: %s", ctx.error().reason);
    case net::TlsContextFailure::kCert:
      return gofmt::Errorf("unable to load the client certificate: %s", ctx.error().reason);
    case net::TlsContextFailure::kKey:
      break;
  }
  return gofmt::Errorf("unable to load the client key: %s", ctx.error().reason);
}

base::Result<std::unique_ptr<net::Conn>> Dial(net::Waiter& waiter, const DialSettings& s) {
  const std::string where = s.endpoint.HostHeader();
  const net::TlsOptions options{
      .ctx = s.tls ? s.tls->native_handle() : nullptr,
      .server_name = s.server_name.empty() ? s.endpoint.host : s.server_name};
  auto conn = net::Dial(waiter, where, s.endpoint.tls ? &options : nullptr);
  if (conn) return std::move(*conn);
  const net::DialFailure& f = conn.error();
  // An ended context returns its own error (deadline or cancel) unchanged.
  if (f.ended) return *f.ended;
  // Failures outside the TLS steps read as "dial tcp HOST:PORT: ...".
  if (f.step != net::DialFailure::kHandshake && f.step != net::DialFailure::kTlsSetup) {
    return gofmt::Errorf("dial tcp %s: %s", where, net::ErrorCode(f).message());
  }
  std::string why = net::ErrorCode(f).message();
  if (f.verify != X509_V_OK) {
    // A certificate that names another server is refused by the name check,
    // whose refusal reads as the verifier's own.
    const bool other_name =
        f.verify == X509_V_ERR_HOSTNAME_MISMATCH || f.verify == X509_V_ERR_IP_ADDRESS_MISMATCH;
    // A name mismatch reads as the unspecified verification error. Any other verification failure
    // keeps its own text.
    why = X509_verify_cert_error_string(other_name ? X509_V_ERR_UNSPECIFIED : f.verify);
  }
  return gofmt::Errorf("tls handshake with %s: %s", where, why);
}

}  // namespace kube
