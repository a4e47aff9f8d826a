// User-provided TLS certificates: a certificate chain and its private key,
// as the cluster's proxies serve them outside ACME issuance.
//
// LoadCertificate reads both from files or from the values themselves and
// checks them as a key pair before anything is sent to a cluster; the bytes
// are kept exactly as read. Stateless and thread-safe.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "tls/file_or_content.h"

namespace tls {

// The domains a certificate is served for: the main one and the others.
struct Domain {
  std::string Main;
  std::vector<std::string> SANs;
};

struct Certificate {
  std::string Cert;  // the certificate chain, PEM, leaf first, as read
  std::string Key;   // its private key, PEM, as read
  tls::Domain Domain;
  std::string Store;
  bool IsDefault = false;
};

// Reads the certificate and the key (each a path or the PEM text itself) and
// checks them as an X.509 key pair: at least one certificate block, a
// private-key block (RSA in PKCS #1 or PKCS #8, EC in SEC 1), a leaf that
// parses and whose public key matches the key. Fills Cert and Key only.
// Failures:
//   "unable to read certificate %q: %v"  (the certificate value, the cause)
//   "unable to read key %q: %v"          (the key's path, the cause)
//   "invalid TLS certificate: %v"        (the check's reason)
[[nodiscard]] base::Result<Certificate> LoadCertificate(const FileOrContent& cert,
                                                        const FileOrContent& key);

}  // namespace tls
