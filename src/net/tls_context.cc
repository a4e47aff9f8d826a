/*
 * Builds a shared Boost.Asio client TLS context from PEM material, with TLS 1.2 as the lowest
 * version. It then loads the CA, certificate chain and key as given. The first CA, certificate or
 * key that fails to load returns its step with the library's message.
 */
#include "net/tls_context.h"

#include <openssl/ssl.h>

namespace net {

namespace ssl = boost::asio::ssl;

std::expected<std::shared_ptr<ssl::context>, TlsContextFailure> NewClientTlsContext(
    const ClientTlsMaterial& material) {
  const auto fail = [](TlsContextFailure::Step step, const boost::system::error_code& ec) {
    return std::unexpected(TlsContextFailure{step, ec.message()});
  };
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  if (!material.verify) {
    ctx->set_verify_mode(ssl::verify_none, ec);
  } else {
    ctx->set_verify_mode(ssl::verify_peer, ec);
    if (material.ca_pem) {
      ctx->add_certificate_authority(boost::asio::buffer(*material.ca_pem), ec);
      if (ec) return fail(TlsContextFailure::kCA, ec);
    } else {
      ctx->set_default_verify_paths(ec);
    }
  }
  if (!material.cert_pem.empty()) {
    ctx->use_certificate_chain(boost::asio::buffer(material.cert_pem), ec);
    if (ec) return fail(TlsContextFailure::kCert, ec);
    // The key is loaded only together with a non-empty certificate chain. A key_pem given without
    // cert_pem is ignored.
    ctx->use_private_key(boost::asio::buffer(material.key_pem), ssl::context::pem, ec);
    if (ec) return fail(TlsContextFailure::kKey, ec);
  }
  return ctx;
}

}  // namespace net
