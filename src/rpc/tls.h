// The client TLS context of a channel, built from mutual TLS settings.
//
// The context trusts the settings' roots and nothing else (the system's
// store is never loaded), presents the settings' certificate chain and key,
// and verifies the server's certificate. The server name is set per
// connection (conn.h).
#pragma once

#include <openssl/ssl.h>

#include <memory>

#include "base/error.h"
#include "tlsutil/configurator.h"

namespace rpc {

struct SSLCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SSLCtxPtr = std::unique_ptr<SSL_CTX, SSLCtxFree>;

// Fails when the settings hold no root, or when their PEM material does not
// load ("tls: ..." with the library's reason).
[[nodiscard]] base::Result<SSLCtxPtr> NewClientContext(const tlsutil::Settings& settings);

}  // namespace rpc
