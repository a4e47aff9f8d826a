// The handshake with wolfSSL.
#include <wolfssl/options.h>
#include <wolfssl/ssl.h>

#include "common.h"

int main(int argc, char** argv) {
  struct args a = parse_args(argc, argv);
  struct phase start = now();
  // The library is initialised before any context is created.
  wolfSSL_Init();
  WOLFSSL_CTX* ctx =
      wolfSSL_CTX_new(a.tls12 ? wolfTLSv1_2_client_method() : wolfSSLv23_client_method());
  if (!ctx || wolfSSL_CTX_load_verify_locations(ctx, a.ca, NULL) != WOLFSSL_SUCCESS ||
      wolfSSL_CTX_use_certificate_chain_file(ctx, a.cert) != WOLFSSL_SUCCESS ||
      wolfSSL_CTX_use_PrivateKey_file(ctx, a.key, WOLFSSL_FILETYPE_PEM) != WOLFSSL_SUCCESS) {
    die("wolfssl: cannot load the material");
  }
  wolfSSL_CTX_set_verify(ctx, WOLFSSL_VERIFY_PEER, NULL);
  WOLFSSL* ssl = wolfSSL_new(ctx);
  // A writable array, because wolfSSL_UseALPN takes a non-const char pointer.
  char h2[] = "h2";
  // UseSNI only sends the name, and check_domain_name makes verification compare the certificate
  // with it. FAILED_ON_MISMATCH makes the handshake fail when the server shares no protocol.
  if (!ssl ||
      wolfSSL_UseSNI(ssl, WOLFSSL_SNI_HOST_NAME, a.server_name, strlen(a.server_name)) !=
          WOLFSSL_SUCCESS ||
      wolfSSL_check_domain_name(ssl, a.server_name) != WOLFSSL_SUCCESS ||
      wolfSSL_UseALPN(ssl, h2, 2, WOLFSSL_ALPN_FAILED_ON_MISMATCH) != WOLFSSL_SUCCESS) {
    die("wolfssl: cannot set up the connection");
  }
  struct phase setup = now();
  wolfSSL_set_fd(ssl, dial(&a));
  if (wolfSSL_connect(ssl) != WOLFSSL_SUCCESS) {
    // Sized to the library's largest error text, the buffer wolfSSL_ERR_error_string fills and
    // returns.
    char text[WOLFSSL_MAX_ERROR_SZ];
    die("wolfssl: handshake failed: %s", wolfSSL_ERR_error_string(wolfSSL_get_error(ssl, 0), text));
  }
  char* proto;
  unsigned short len;
  if (wolfSSL_ALPN_GetProtocol(ssl, &proto, &len) != WOLFSSL_SUCCESS || len != 2 ||
      memcmp(proto, "h2", 2) != 0) {
    die("wolfssl: h2 not negotiated");
  }
  struct phase done = now();
  wolfSSL_shutdown(ssl);
  report(start, setup, done);
  return 0;
}
