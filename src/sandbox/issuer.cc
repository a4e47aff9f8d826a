/*
 * Builds a credential issuer from the bundle's CA certificate and key. The key is parsed and the
 * certificate checked once, up front; the returned closure holds copies of both and signs a new
 * client certificate on each call.
 */
#include "sandbox/issuer.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <chrono>
#include <memory>

#include "gofmt/format.h"
#include "rpc/status.h"
#include "tlsutil/generate.h"

namespace sandbox {

base::Result<CredentialIssuer> NewIssuer(const std::string& ca_crt, const std::string& ca_key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(ca_key.data(), static_cast<int>(ca_key.size())), &BIO_free);
  EVP_PKEY* parsed = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  // Empties this thread's OpenSSL error queue, which a failed read leaves filled, whether or not a
  // key was found.
  ERR_clear_error();
  if (!parsed) return base::Error("unable to read the CA key: no private key found");
  tlsutil::PrivateKey key(parsed);
  // The parsed certificate is only checked here; GenerateCert is given the PEM text itself.
  if (auto ca = tlsutil::ParseCert(ca_crt); !ca) {
    return gofmt::Errorf("unable to read the CA certificate: %v", ca.error());
  }

  return CredentialIssuer([key, ca_crt](const std::string& cluster) -> base::Result<Credentials> {
    // Client credentials live as long as the cluster's own (100 years).
    constexpr auto kValidity = std::chrono::hours(876000);
    const tlsutil::ExtKeyUsage usage[] = {tlsutil::ExtKeyUsage::kClientAuth};
    auto leaf = tlsutil::GenerateCert(key, ca_crt, kValidity, "client." + cluster, usage);
    if (!leaf) {
      // A signing failure carries the internal RPC code, so it reaches the caller as an error of
      // that kind.
      return base::Error::Coded(gofmt::Sprintf("unable to create credentials: %v", leaf.error()),
                                base::ErrorKind::kRpcStatus,
                                static_cast<int>(rpc::Code::kInternal));
    }
    return Credentials{.ca = ca_crt, .cert = leaf->cert_pem, .key = leaf->key_pem};
  });
}

}  // namespace sandbox
