// The handshake with OpenSSL, set up as cvxctl's transport sets it up.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "common.h"

int main(int argc, char** argv) {
  struct args a = parse_args(argc, argv);
  struct phase start = now();
  // As cvxctl initialises it: no configuration file, no clean-up at exit,
  // no legacy cipher-name table.
  OPENSSL_init_crypto(
      OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_ADD_ALL_CIPHERS, NULL);
  // TLS_client_method negotiates the highest version both sides share unless a maximum is set
  // below.
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // With a NULL directory, only the CA file supplies roots. The chain file lets the certificate
  // file carry intermediates after the leaf.
  if (!ctx || SSL_CTX_load_verify_locations(ctx, a.ca, NULL) != 1 ||
      SSL_CTX_use_certificate_chain_file(ctx, a.cert) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, a.key, SSL_FILETYPE_PEM) != 1) {
    die("openssl: cannot load the material");
  }
  // On a client, SSL_VERIFY_PEER makes SSL_connect fail when the server's chain does not verify
  // against those roots.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
  if (a.tls12) SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  // ALPN wire format: each protocol is prefixed by its length byte, so these three bytes are the
  // single protocol "h2".
  static const unsigned char alpn[] = {2, 'h', '2'};
  SSL* ssl = SSL_new(ctx);
  // Unlike the other two calls, SSL_set_alpn_protos returns 0 on success. The host-name call only
  // sends SNI, while set1_host sets the name the certificate is checked against.
  if (SSL_set_alpn_protos(ssl, alpn, sizeof alpn) != 0 ||
      SSL_set_tlsext_host_name(ssl, a.server_name) != 1 || SSL_set1_host(ssl, a.server_name) != 1) {
    die("openssl: cannot set up the connection");
  }
  struct phase setup = now();
  SSL_set_fd(ssl, dial(&a));
  if (SSL_connect(ssl) != 1)
    die("openssl: handshake failed: %s", ERR_reason_error_string(ERR_get_error()));
  const unsigned char* proto;
  unsigned len;
  SSL_get0_alpn_selected(ssl, &proto, &len);
  // When the server selected nothing, len comes back 0 and fails the length test.
  if (len != 2 || memcmp(proto, "h2", 2) != 0) die("openssl: h2 not negotiated");
  struct phase done = now();
  SSL_shutdown(ssl);
  report(start, setup, done);
  return 0;
}
