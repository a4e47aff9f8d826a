#include "tlsutil/openssl_init.h"

#include <openssl/crypto.h>

namespace tlsutil {

void InitOpenSSL() {
  // The configuration is loaded once per process: marking it done here
  // turns every later OPENSSL_INIT_LOAD_CONFIG into a no-op.
  (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
}

}  // namespace tlsutil
