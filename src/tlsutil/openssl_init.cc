#include "tlsutil/openssl_init.h"

#include <openssl/crypto.h>

namespace tlsutil {

void InitOpenSSL() {
  // The configuration is loaded once per process: marking it done here
  // turns every later OPENSSL_INIT_LOAD_CONFIG into a no-op. Nor is
  // OpenSSL's state freed at exit, which commands that never use it
  // would pay for: the process ends anyway.
  (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace tlsutil
