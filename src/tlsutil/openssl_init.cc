#include "tlsutil/openssl_init.h"

#include <openssl/crypto.h>

namespace tlsutil {

void InitOpenSSL() {
  // The configuration is loaded once per process: marking it done here
  // turns every later OPENSSL_INIT_LOAD_CONFIG into a no-op. Nor is
  // OpenSSL's state freed at exit, which commands that never use it
  // would pay for: the process ends anyway.
  //
  // Nor is the legacy table of cipher names filled: the library's first
  // fetch would otherwise copy every name of it into the provider name map,
  // a tenth of what a cluster command costs. Ciphers are fetched from the
  // providers by their own names; the digest table stays, as certificate
  // checks look digests up in it.
  (void)OPENSSL_init_crypto(
      OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_ADD_ALL_CIPHERS,
      nullptr);
}

}  // namespace tlsutil
