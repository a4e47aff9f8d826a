// Certificates for the fake API server's tests, in a file of its own: the
// key generation library turns off the OpenSSL interfaces that Asio's TLS
// needs, so the two never meet in one file.
#include "kube/testing/fake_apiserver.h"
#include "tlsutil/generate.h"

namespace kube::testing {

base::Result<Certs> Certs::Generate() {
  using std::chrono::hours;
  CVX_ASSIGN(ca_key, tlsutil::GeneratePrivateKeyOfType(tlsutil::kECDSA, 256));
  CVX_ASSIGN(ca, tlsutil::GenerateCA(ca_key.key, hours(1)));
  const tlsutil::ExtKeyUsage server[] = {tlsutil::ExtKeyUsage::kServerAuth};
  const tlsutil::ExtKeyUsage client[] = {tlsutil::ExtKeyUsage::kClientAuth};
  CVX_ASSIGN(srv, tlsutil::GenerateCert(ca_key.key, ca, hours(1), "kube-apiserver", server));
  CVX_ASSIGN(cli, tlsutil::GenerateCert(ca_key.key, ca, hours(1), "tester", client));
  return Certs{ca, srv.cert_pem, srv.key_pem, cli.cert_pem, cli.key_pem};
}

}  // namespace kube::testing
