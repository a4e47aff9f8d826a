#include "tlsutil/configurator.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

#include "gofmt/format.h"
#include "tlsutil/pem.h"
#include "tlsutil/private_key.h"
#include "tlsutil/tls_library.h"

namespace tlsutil {
namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// The certificate of `der`, decoded in the TLS library context, where the
// connections made from it verify and present it.
X509Ptr ParseCertificate(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // A failed decode frees the object it was given and clears the pointer.
  X509* cert = X509_new_ex(TLSLibraryContext(), nullptr);
  if (cert != nullptr) (void)d2i_X509(&cert, &p, static_cast<long>(der.size()));
  ERR_clear_error();
  return X509Ptr(cert, &X509_free);
}

std::string CertificatePem(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_X509(out.get(), cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

std::string PrivateKeyPem(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

// X509KeyPair, also handing the parsed chain and key to `parsed` when given.
base::Result<KeyPair> LoadKeyPair(const std::string& cert_pem, const std::string& key_pem,
                                  ParsedMaterial* parsed) {
  std::vector<PEMBlock> cert_blocks = PEMBlocks(cert_pem);
  std::vector<std::string> skipped;
  KeyPair pair;
  X509Ptr leaf(nullptr, &X509_free);
  for (const PEMBlock& block : cert_blocks) {
    if (block.type != "CERTIFICATE") {
      skipped.push_back(block.type);
      continue;
    }
    X509Ptr cert = ParseCertificate(block.bytes);
    if (!cert) return base::Error("x509: malformed certificate");
    pair.cert_chain += CertificatePem(cert.get());
    if (parsed && X509_up_ref(cert.get()) == 1) parsed->chain.push_back(cert.get());
    if (!leaf) leaf = std::move(cert);
  }
  if (!leaf) {
    if (skipped.empty())
      return base::Error("tls: failed to find any PEM data in certificate input");
    for (const auto& type : skipped) {
      if (EndsWith(type, "PRIVATE KEY")) {
        return base::Error(
            "tls: failed to find certificate PEM data in certificate input, but did find a "
            "private key; PEM inputs may have been switched");
      }
    }
    return gofmt::Errorf(
        "tls: failed to find \"CERTIFICATE\" PEM block in certificate input after skipping PEM "
        "blocks of the following types: %v",
        skipped);
  }

  std::vector<PEMBlock> key_blocks = PEMBlocks(key_pem);
  skipped.clear();
  const PEMBlock* key_block = nullptr;
  for (const PEMBlock& block : key_blocks) {
    if (block.type == "PRIVATE KEY" || EndsWith(block.type, " PRIVATE KEY")) {
      key_block = &block;
      break;
    }
    skipped.push_back(block.type);
  }
  if (!key_block) {
    if (skipped.empty()) return base::Error("tls: failed to find any PEM data in key input");
    if (skipped.size() == 1 && skipped[0] == "CERTIFICATE") {
      return base::Error(
          "tls: found a certificate rather than a key in the PEM for the private key");
    }
    return gofmt::Errorf(
        "tls: failed to find PEM block with type ending in \"PRIVATE KEY\" in key input after "
        "skipping PEM blocks of the following types: %v",
        skipped);
  }
  PKeyPtr key = ParsePrivateKey(key_block->type, key_block->bytes, TLSLibraryContext());
  ERR_clear_error();
  if (!key) return base::Error("tls: failed to parse private key");
  if (EVP_PKEY_eq(X509_get0_pubkey(leaf.get()), key.get()) != 1) {
    ERR_clear_error();
    return base::Error("tls: private key does not match public key");
  }
  // Encoding a key costs more than decoding it: a configurator writes the
  // PEM text only when a server asks for it.
  if (parsed) {
    parsed->key = key.release();
  } else {
    pair.private_key = PrivateKeyPem(key.get());
  }
  return pair;
}

}  // namespace

ParsedMaterial::~ParsedMaterial() {
  for (X509* cert : chain) X509_free(cert);
  for (X509* cert : roots) X509_free(cert);
  EVP_PKEY_free(key);
}

base::Result<KeyPair> X509KeyPair(const std::string& cert_pem, const std::string& key_pem) {
  return LoadKeyPair(cert_pem, key_pem, nullptr);
}

base::Result<Configurator> Configurator::NewConfigurator(const std::string& cert,
                                                         const std::string& key,
                                                         const std::vector<std::string>& ca_certs) {
  Configurator c;
  CVX_TRY(c.Update(cert, key, ca_certs));
  return c;
}

Configurator::Configurator(Configurator&& other) noexcept {
  *this = std::move(other);
}

Configurator& Configurator::operator=(Configurator&& other) noexcept {
  if (this != &other) {
    std::scoped_lock lock(mu_, other.mu_);
    cfg_ = std::move(other.cfg_);
    cert_chain_ = std::move(other.cert_chain_);
    key_ = std::move(other.key_);
    pool_ = std::move(other.pool_);
    parsed_ = std::move(other.parsed_);
  }
  return *this;
}

base::Result<> Configurator::Update(const std::string& cert, const std::string& key,
                                    const std::vector<std::string>& ca_certs) {
  auto parsed = std::make_shared<ParsedMaterial>();
  CVX_ASSIGN(pair, LoadKeyPair(cert, key, parsed.get()));

  std::string pool;
  for (const std::string& ca : ca_certs) {
    bool appended = false;
    for (const PEMBlock& block : PEMBlocks(ca)) {
      if (block.type != "CERTIFICATE") continue;
      X509Ptr ca_cert = ParseCertificate(block.bytes);
      if (!ca_cert) continue;
      pool += CertificatePem(ca_cert.get());
      if (X509_up_ref(ca_cert.get()) == 1) parsed->roots.push_back(ca_cert.get());
      appended = true;
    }
    if (!appended) return gofmt::Errorf("could not append ca certificate %s", ca_certs);
  }
  if (pool.empty()) return base::Error("no valid ca certificates found");

  std::unique_lock lock(mu_);
  cfg_ = Material{cert, key, ca_certs};
  cert_chain_ = std::move(pair.cert_chain);
  key_.clear();
  pool_ = std::move(pool);
  parsed_ = std::move(parsed);
  return {};
}

Settings Configurator::Common() const {
  std::shared_lock lock(mu_);
  return Settings{
      .cert_chain = cert_chain_, .roots = pool_, .require_client_cert = true, .parsed = parsed_};
}

Settings Configurator::ClientConfig(const std::string& server_name) const {
  Settings s = Common();
  s.server_name = server_name;
  return s;
}

Settings Configurator::ServerConfig() const {
  Settings s = Common();
  std::unique_lock lock(mu_);
  if (key_.empty() && parsed_ && parsed_->key) key_ = PrivateKeyPem(parsed_->key);
  s.private_key = key_;
  return s;
}

}  // namespace tlsutil
