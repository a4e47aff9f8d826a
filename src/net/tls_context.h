// The client TLS context of the clients that speak HTTP/1.1 (the Kubernetes
// API server, the Docker Engine), made in one place from PEM material.
//
// The context asks for TLS 1.2 at least. Unless the caller opts out of
// verification (an insecure Kubernetes cluster), it verifies the server
// against the given certificate authorities, or against the system's trust
// store when none is given; the name the certificate must carry is set per
// connection (TlsOptions of dial.h). It presents the client's certificate
// chain and key when given. The context is shared by the connections made
// with it and is not changed after it is made.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace net {

struct ClientTlsMaterial {
  bool verify = true;                 // false: the server's certificate is not checked
  std::optional<std::string> ca_pem;  // nullopt: the system's trust store
  std::string cert_pem;               // the client's chain; "" sends none
  std::string key_pem;
};

// Which material did not load, and the TLS library's reason.
struct TlsContextFailure {
  enum Step { kCA, kCert, kKey };
  Step step = kCA;
  std::string reason;
};

[[nodiscard]] std::expected<std::shared_ptr<boost::asio::ssl::context>, TlsContextFailure>
NewClientTlsContext(const ClientTlsMaterial& material);

}  // namespace net
