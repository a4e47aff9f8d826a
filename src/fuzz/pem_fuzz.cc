// The PEM and certificate loaders: a certificate and a key (separated by the
// first NUL byte) given as content, checked as a key pair; and the parser of
// single certificates.
#include "fuzz/fuzz.h"
#include "tls/certificate.h"
#include "tlsutil/generate.h"

CVX_FUZZ_TARGET(pem) {
  if (size > 32 * 1024) return 0;
  const std::string_view text = fuzz::View(data, size);
  const std::size_t nul = text.find('\0');
  const tls::FileOrContent cert(std::string(text.substr(0, nul)));
  const tls::FileOrContent key(nul == std::string_view::npos ? std::string()
                                                             : std::string(text.substr(nul + 1)));
  // Values that name files are read as paths: not what this target is about.
  if (!cert.IsPath() && !key.IsPath()) (void)tls::LoadCertificate(cert, key);
  (void)tlsutil::ParseCert(text.substr(0, nul));
  return 0;
}
