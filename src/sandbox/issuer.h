// Signing new client credentials with the bundle's certificate authority.
#pragma once

#include <string>

#include "base/error.h"
#include "sandbox/controller.h"

namespace sandbox {

// An issuer that answers each request with the CA certificate and a new
// client certificate ("client." + the cluster name, client authentication)
// and key, signed by the CA. Fails when the CA's key cannot be read.
[[nodiscard]] base::Result<CredentialIssuer> NewIssuer(const std::string& ca_crt,
                                                       const std::string& ca_key);

}  // namespace sandbox
