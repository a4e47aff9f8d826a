#include "tls/certificate.h"

#include "gofmt/format.h"
#include "tlsutil/configurator.h"

namespace tls {

base::Result<Certificate> LoadCertificate(const FileOrContent& cert, const FileOrContent& key) {
  auto cert_bytes = cert.Read();
  if (!cert_bytes) {
    return gofmt::Errorf("unable to read certificate %q: %v", cert.String(), cert_bytes.error());
  }
  // A key that could not be read was a path (content is never read), so
  // naming the value shows no key material.
  auto key_bytes = key.Read();
  if (!key_bytes)
    return gofmt::Errorf("unable to read key %q: %v", key.String(), key_bytes.error());

  if (auto pair = tlsutil::X509KeyPair(*cert_bytes, *key_bytes); !pair) {
    return gofmt::Errorf("invalid TLS certificate: %v", pair.error());
  }
  Certificate c;
  c.Cert = std::move(*cert_bytes);
  c.Key = std::move(*key_bytes);
  return c;
}

}  // namespace tls
