// The TLS configuration builder of the control API.
//
// A Configurator turns a profile's PEM material (certificate, private key and
// certificate authorities) into mutual TLS settings for a client or a server.
// Both sides present the configurator's certificate, require the peer's
// certificate, and verify it against the configured authorities only: the
// system's trusted roots are never used. Protocol versions and cipher suites
// are left to the TLS library's defaults.
//
// Thread-safety: a reader-writer lock guards the material. Update takes the
// write lock; ClientConfig and ServerConfig take the read lock and return a
// settings record of their own, so settings taken before an Update keep the
// material they were built from and settings taken after it carry the new one.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/error.h"

namespace tlsutil {

// The material of Settings, decoded: building a TLS context from it costs
// no second decoding of the PEM texts. Immutable once built; the objects
// are owned here (a user takes references of its own).
struct ParsedMaterial {
  ParsedMaterial() = default;
  ParsedMaterial(const ParsedMaterial&) = delete;
  ParsedMaterial& operator=(const ParsedMaterial&) = delete;
  ~ParsedMaterial();

  std::vector<X509*> chain;  // leaf first
  EVP_PKEY* key = nullptr;
  std::vector<X509*> roots;
};

// Mutual TLS settings, all in PEM.
struct Settings {
  std::string cert_chain;   // certificate chain to present, leaf first
  std::string private_key;  // the leaf's private key (PKCS #8)
  std::string roots;        // the only authorities a peer may be signed by
  std::string server_name;  // client: name the server must carry, sent for SNI
  bool require_client_cert = true;
  // The same material decoded, in settings a Configurator built; null in
  // settings written by hand.
  std::shared_ptr<const ParsedMaterial> parsed;
};

class Configurator {
 public:
  // An empty configurator with `Update` applied; fails as `Update` does.
  [[nodiscard]] static base::Result<Configurator> NewConfigurator(
      const std::string& cert, const std::string& key, const std::vector<std::string>& ca_certs);

  Configurator() = default;
  Configurator(Configurator&& other) noexcept;
  Configurator& operator=(Configurator&& other) noexcept;

  // Replaces the material. `cert` holds the chain's PEM blocks, `key` the
  // private key (PKCS #1, SEC 1 or PKCS #8), which must match the leaf.
  // Every entry of `ca_certs` must hold at least one certificate, and the
  // list must not be empty. On failure the previous material stays.
  [[nodiscard]] base::Result<> Update(const std::string& cert, const std::string& key,
                                      const std::vector<std::string>& ca_certs);

  // Settings for a client that expects the server to carry `server_name`.
  // The key travels decoded only (`parsed`); `private_key` stays empty.
  Settings ClientConfig(const std::string& server_name) const;

  // Settings for a server, the key also as PKCS #8 PEM (written on the
  // first call after an update). gRPC's C++ credentials are fixed once built, so a
  // server picks up later material by building new credentials from a new
  // ServerConfig.
  Settings ServerConfig() const;

 private:
  Settings Common() const;

  mutable std::shared_mutex mu_;
  struct Material {
    std::string cert;
    std::string key;
    std::vector<std::string> ca_certs;
  } cfg_;                    // the inputs last accepted
  std::string cert_chain_;   // parsed and re-encoded from cfg_
  mutable std::string key_;  // PKCS #8 PEM of parsed_->key, once asked for
  std::string pool_;
  std::shared_ptr<const ParsedMaterial> parsed_;
};

// Loads a certificate chain and its private key as a key pair: the chain's
// certificate blocks, then the key's first private-key block, and a check
// that the key belongs to the leaf. Returns the chain and the key re-encoded
// in PEM. Errors read like "tls: private key does not match public key".
struct KeyPair {
  std::string cert_chain;
  std::string private_key;
};
[[nodiscard]] base::Result<KeyPair> X509KeyPair(const std::string& cert_pem,
                                                const std::string& key_pem);

}  // namespace tlsutil
