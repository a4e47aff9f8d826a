// The handshake with mbed TLS (2.28 speaks TLS 1.2 only).
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include "common.h"

int main(int argc, char** argv) {
  struct args a = parse_args(argc, argv);
  struct phase start = now();
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  mbedtls_x509_crt ca, cert;
  mbedtls_pk_context key;
  mbedtls_ssl_config conf;
  mbedtls_ssl_context ssl;
  // Every context is initialised before the first call that can fail. Nothing is freed, since
  // every path ends the process.
  mbedtls_entropy_init(&entropy);
  mbedtls_ctr_drbg_init(&drbg);
  mbedtls_x509_crt_init(&ca);
  mbedtls_x509_crt_init(&cert);
  mbedtls_pk_init(&key);
  mbedtls_ssl_config_init(&conf);
  mbedtls_ssl_init(&ssl);
  // The DRBG is seeded from the entropy context with no personalisation string. parse_file returns
  // a positive count when some certificates in a file fail to parse, so != 0 also refuses a partly
  // read file.
  if (mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, NULL, 0) != 0 ||
      mbedtls_x509_crt_parse_file(&ca, a.ca) != 0 ||
      mbedtls_x509_crt_parse_file(&cert, a.cert) != 0 ||
      mbedtls_pk_parse_keyfile(&key, a.key, NULL) != 0) {
    die("mbedtls: cannot load the material");
  }
  // The list is NULL-terminated and static because the configuration keeps the pointer and reads
  // it during the handshake.
  static const char* alpn[] = {"h2", NULL};
  if (mbedtls_ssl_config_defaults(&conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                  MBEDTLS_SSL_PRESET_DEFAULT) != 0 ||
      mbedtls_ssl_conf_own_cert(&conf, &cert, &key) != 0 ||
      mbedtls_ssl_conf_alpn_protocols(&conf, alpn) != 0) {
    die("mbedtls: cannot configure");
  }
  // VERIFY_REQUIRED makes the handshake fail on a server certificate that does not chain to the CA
  // set next, which is passed with no revocation list.
  mbedtls_ssl_conf_authmode(&conf, MBEDTLS_SSL_VERIFY_REQUIRED);
  mbedtls_ssl_conf_ca_chain(&conf, &ca, NULL);
  mbedtls_ssl_conf_rng(&conf, mbedtls_ctr_drbg_random, &drbg);
  // set_hostname both sends SNI and sets the name the server certificate must match.
  if (mbedtls_ssl_setup(&ssl, &conf) != 0 || mbedtls_ssl_set_hostname(&ssl, a.server_name) != 0) {
    die("mbedtls: cannot set up the connection");
  }
  struct phase setup = now();
  mbedtls_net_context net = {dial(&a)};
  mbedtls_ssl_set_bio(&ssl, &net, mbedtls_net_send, mbedtls_net_recv, NULL);
  int ret;
  // The handshake is complete when it returns 0. The two WANT codes only mean the call should be
  // made again; anything else is fatal.
  while ((ret = mbedtls_ssl_handshake(&ssl)) != 0) {
    if (ret != MBEDTLS_ERR_SSL_WANT_READ && ret != MBEDTLS_ERR_SSL_WANT_WRITE) {
      char text[200];
      mbedtls_strerror(ret, text, sizeof text);
      die("mbedtls: handshake failed: %s", text);
    }
  }
  const char* proto = mbedtls_ssl_get_alpn_protocol(&ssl);
  // mbedtls returns NULL when no protocol was agreed, which covers a server that ignores ALPN.
  if (!proto || strcmp(proto, "h2") != 0) die("mbedtls: h2 not negotiated");
  struct phase done = now();
  mbedtls_ssl_close_notify(&ssl);
  report(start, setup, done);
  return 0;
}
