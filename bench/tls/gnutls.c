// The handshake with GnuTLS.
#include <gnutls/gnutls.h>

#include "common.h"

int main(int argc, char** argv) {
  struct args a = parse_args(argc, argv);
  struct phase start = now();
  gnutls_certificate_credentials_t cred;
  // The trust-file call returns how many certificates it loaded, so a result below one means no
  // root was read. These roots are the only ones added.
  if (gnutls_certificate_allocate_credentials(&cred) != 0 ||
      gnutls_certificate_set_x509_trust_file(cred, a.ca, GNUTLS_X509_FMT_PEM) < 1 ||
      gnutls_certificate_set_x509_key_file(cred, a.cert, a.key, GNUTLS_X509_FMT_PEM) != 0) {
    die("gnutls: cannot load the material");
  }
  gnutls_session_t s;
  gnutls_init(&s, GNUTLS_CLIENT);
  // "NORMAL" lets the library pick the version. The restricted string removes every version and
  // adds back only TLS 1.2.
  const char* priority = a.tls12 ? "NORMAL:-VERS-ALL:+VERS-TLS1.2" : "NORMAL";
  gnutls_datum_t h2 = {(unsigned char*)"h2", 2};
  if (gnutls_priority_set_direct(s, priority, NULL) != 0 ||
      gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, cred) != 0 ||
      gnutls_server_name_set(s, GNUTLS_NAME_DNS, a.server_name, strlen(a.server_name)) != 0 ||
      gnutls_alpn_set_protocols(s, &h2, 1, GNUTLS_ALPN_MANDATORY) != 0) {
    die("gnutls: cannot set up the connection");
  }
  // Makes gnutls_handshake itself fail when the server's certificate does not verify against the
  // roots or match the server name.
  gnutls_session_set_verify_cert(s, a.server_name, 0);
  // Taking the timestamp before dial puts the TCP connect time in the handshake phase.
  struct phase setup = now();
  int fd = dial(&a);  // the setter is a macro naming its argument twice
  gnutls_transport_set_int(s, fd);
  int ret;
  // Non-fatal codes, such as an interrupted call, are retried; only a fatal code leaves the loop
  // with ret negative.
  do ret = gnutls_handshake(s);
  while (ret < 0 && !gnutls_error_is_fatal(ret));
  if (ret < 0) die("gnutls: handshake failed: %s", gnutls_strerror(ret));
  gnutls_datum_t proto;
  if (gnutls_alpn_get_selected_protocol(s, &proto) != 0 || proto.size != 2 ||
      memcmp(proto.data, "h2", 2) != 0) {
    die("gnutls: h2 not negotiated");
  }
  struct phase done = now();
  // GNUTLS_SHUT_WR sends close_notify without waiting for the peer's, and the done timestamp
  // already excludes it.
  gnutls_bye(s, GNUTLS_SHUT_WR);
  report(start, setup, done);
  return 0;
}
