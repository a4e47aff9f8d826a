/*
 * Summarizes the first certificate of a PEM text for display: its names, its expiry and a short
 * fingerprint. Only the first result of PEM_read_bio_X509 is used, and later certificates in the
 * text are never read.
 */
#include "sandbox/certinfo.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string_view>

#include "codec/hex.h"

namespace sandbox {

base::Result<CertificateInfo> InspectCertificate(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
  // Clears whatever the read left queued, whether or not it found a certificate.
  ERR_clear_error();
  if (!cert) return base::Error("no certificate found");

  CertificateInfo info;
  // A common name longer than this buffer is cut to fit.
  char cn[256];
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, cn, sizeof cn) >
      0) {
    info.domains.emplace_back(cn);
  }
  auto* sans = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; sans && i < sk_GENERAL_NAME_num(sans); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(sans, i);
    if (name->type != GEN_DNS) continue;
    const ASN1_IA5STRING* dns = name->d.dNSName;
    std::string domain(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                       static_cast<std::size_t>(ASN1_STRING_length(dns)));
    // DNS names already listed, the common name included, are skipped, so each name appears once.
    if (std::find(info.domains.begin(), info.domains.end(), domain) == info.domains.end()) {
      info.domains.push_back(std::move(domain));
    }
  }
  GENERAL_NAMES_free(sans);

  std::tm tm{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert.get()), &tm) == 1) {
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // not_after stays empty when the time cannot be converted.
    info.not_after = buf;
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  X509_digest(cert.get(), EVP_sha256(), digest, &len);
  // The digest is capped at 8 bytes, which is 16 hex characters.
  info.id =
      codec::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), len < 8 ? len : 8));
  return info;
}

}  // namespace sandbox
