#include "tlsutil/library.h"

#include <openssl/crypto.h>

namespace tlsutil {

void InitOpenSSL() {
  // Marks the configuration as handled: the library's own initialisation,
  // which would load it, finds it done.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
}

}  // namespace tlsutil
