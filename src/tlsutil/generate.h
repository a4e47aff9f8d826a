// Key and certificate generation for a new cluster.
//
// Creates private keys, a self-signed certificate authority (CA) and leaf
// certificates signed by it. The controllers and the tool authenticate each
// other with these over mutual TLS. Every result comes back as PEM text;
// nothing is written to disk here.
//
// Certificates:
//   CA    subject O=Quorrel, CN=Corvanix CA, self-signed; basic constraints
//         CA:TRUE without a path length limit; key usage digital signature,
//         certificate signing and CRL signing; no extended key usage.
//   leaf  subject CN=<name>, issued by the CA; basic constraints CA:FALSE;
//         the same key usages; the extended key usages asked for; DNS names
//         <name> and localhost and the IP address 127.0.0.1; always a fresh
//         ECDSA P-256 key, whatever key the CA has.
// Both carry a random 128-bit serial number, are valid from the moment of
// generation for the given duration, and have a subject key identifier that
// is the SHA-256 digest of the DER SubjectPublicKeyInfo; the authority key
// identifier is the issuer's subject key identifier. Basic constraints and key
// usage are marked critical.
//
// The functions keep no state and may run concurrently on any thread.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tlsutil {

// KeyType names a private key algorithm, compared exactly (case-sensitive).
using KeyType = std::string_view;
inline constexpr KeyType kRSA = "RSA";
inline constexpr KeyType kECDSA = "ECDSA";

// PrivateKey is a signing key. Copies share the same immutable key.
class PrivateKey {
 public:
  PrivateKey() = default;
  // Takes ownership of `key`.
  explicit PrivateKey(EVP_PKEY* key);
  EVP_PKEY* get() const { return key_.get(); }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

// Certificate is a parsed X.509 certificate. Copies share the same object.
class Certificate {
 public:
  Certificate() = default;
  // Takes ownership of `cert`.
  explicit Certificate(X509* cert);
  X509* get() const { return cert_.get(); }
  explicit operator bool() const { return cert_ != nullptr; }

 private:
  std::shared_ptr<X509> cert_;
};

// The purposes a leaf certificate may be used for.
enum class ExtKeyUsage {
  kAny,
  kServerAuth,
  kClientAuth,
  kCodeSigning,
  kEmailProtection,
  kTimeStamping,
  kOCSPSigning,
};

struct GeneratedKey {
  PrivateKey key;
  std::string pem;  // "RSA PRIVATE KEY" (PKCS #1) or "EC PRIVATE KEY" (SEC 1)
};

// Generates a private key. "RSA" makes a two-prime key with a modulus of
// `bits`; "ECDSA" makes a key on NIST P-224, P-256, P-384 or P-521 for `bits`
// 224, 256, 384 or 521. Fails with:
//   unsupported private key type "<type>"
//   error generating EC private key: invalid key bits <bits>
//   unable to generate private key: <cause>
//   unable to marshal private key: <cause>
base::Result<GeneratedKey> GeneratePrivateKeyOfType(KeyType type, int bits);

// A self-signed CA certificate for `key` (which the caller keeps), as PEM.
// Fails with:
//   unable to generate serial number: <cause>
//   unable to generate subject key ID: <cause>  (a key neither RSA nor ECDSA)
//   unable to create a certificate: <cause>
base::Result<std::string> GenerateCA(const PrivateKey& key, std::chrono::nanoseconds validity);

struct GeneratedCert {
  std::string cert_pem;
  std::string key_pem;  // the leaf's new key, "EC PRIVATE KEY"
};

// A leaf certificate for `common_name`, signed by the CA whose key and
// certificate (as GenerateCA made it) are given. Fails with:
//   unable to parse CA certificate: <cause>  (see ParseCert)
//   unable to generate certificate: <cause>  (the leaf key)
//   unable to generate serial number: <cause>
//   unable to generate subject key ID: <cause>
//   unable to create certificate: <cause>  (also when the CA key does not
//                                           match the CA certificate)
base::Result<GeneratedCert> GenerateCert(const PrivateKey& ca_key, std::string_view ca_cert_pem,
                                         std::chrono::nanoseconds validity,
                                         std::string_view common_name,
                                         std::span<const ExtKeyUsage> ext_key_usages);

// Parses the first PEM block of `pem` as an X.509 certificate. Fails with
// "unable to decode certificate" when there is no PEM block, "invalid
// certificate" when the block is not of type "CERTIFICATE", and the parser's
// own error when the DER is not a certificate.
base::Result<Certificate> ParseCert(std::string_view pem);

}  // namespace tlsutil
