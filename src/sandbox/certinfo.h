// What the sandbox shows of a certificate.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace sandbox {

struct CertificateInfo {
  std::vector<std::string> domains;  // the common name, then the other DNS names
  std::string not_after;             // end of validity, "2006-01-02T15:04:05Z"
  std::string id;                    // the first 8 bytes of the leaf's SHA-256, in hex
};

// Reads the first certificate of a PEM text. Fails when there is none.
[[nodiscard]] base::Result<CertificateInfo> InspectCertificate(const std::string& pem);

}  // namespace sandbox
