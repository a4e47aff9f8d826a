#include "rpc/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

#include "tlsutil/openssl_init.h"
#include "tlsutil/pem.h"
#include "tlsutil/private_key.h"
#include "tlsutil/tls_library.h"

namespace rpc {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

BioPtr MemBio(const std::string& pem) {
  return BioPtr(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

base::Error TLSError(const char* what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  return base::Error(std::string("tls: ") + what + (reason ? std::string(": ") + reason : ""));
}

// Every certificate of a PEM text, in order, decoded in `libctx`.
std::vector<X509Ptr> Certificates(const std::string& pem, OSSL_LIB_CTX* libctx) {
  std::vector<X509Ptr> out;
  BioPtr bio = MemBio(pem);
  while (bio) {
    // A failed decode frees the object it was given and clears the pointer;
    // the end of the text leaves it as it was.
    X509* cert = X509_new_ex(libctx, nullptr);
    if (cert == nullptr) break;
    if (PEM_read_bio_X509(bio.get(), &cert, nullptr, nullptr) == nullptr) {
      X509_free(cert);
      break;
    }
    out.emplace_back(cert);
  }
  ERR_clear_error();  // the end of the text reads as an error
  return out;
}

}  // namespace

base::Result<SSLCtxPtr> NewClientContext(const tlsutil::Settings& settings) {
  tlsutil::InitOpenSSL();
  // The context and the material it uses come from one library context,
  // the one the configurator decodes in.
  OSSL_LIB_CTX* libctx = tlsutil::TLSLibraryContext();
  SSLCtxPtr ctx(SSL_CTX_new_ex(libctx, nullptr, TLS_client_method()));
  if (!ctx) return TLSError("unable to create the context");

  // Decoded once: from the settings' own decoded material when they carry
  // it, else from their PEM texts.
  std::vector<X509Ptr> roots, chain;
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  if (const tlsutil::ParsedMaterial* parsed = settings.parsed.get()) {
    for (X509* root : parsed->roots) {
      if (X509_up_ref(root) == 1) roots.emplace_back(root);
    }
    for (X509* cert : parsed->chain) {
      if (X509_up_ref(cert) == 1) chain.emplace_back(cert);
    }
    if (parsed->key && EVP_PKEY_up_ref(parsed->key) == 1) key.reset(parsed->key);
  } else {
    roots = Certificates(settings.roots, libctx);
    chain = Certificates(settings.cert_chain, libctx);
    if (!settings.private_key.empty()) {
      for (const tlsutil::PEMBlock& block : tlsutil::PEMBlocks(settings.private_key)) {
        if (!block.type.ends_with("PRIVATE KEY")) continue;
        key.reset(tlsutil::ParsePrivateKey(block.type, block.bytes, libctx).release());
        break;
      }
      if (!key) return TLSError("unable to read the private key");
    }
  }

  if (roots.empty()) return base::Error("no valid ca certificates found");
  X509_STORE* store = SSL_CTX_get_cert_store(ctx.get());
  for (const X509Ptr& root : roots) {
    if (X509_STORE_add_cert(store, root.get()) != 1) return TLSError("unable to add a root");
  }
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);

  if (chain.empty() != !key) return base::Error("tls: a certificate needs its private key");
  if (!chain.empty()) {
    if (SSL_CTX_use_certificate(ctx.get(), chain[0].get()) != 1) {
      return TLSError("unable to use the certificate");
    }
    for (std::size_t i = 1; i < chain.size(); ++i) {
      if (SSL_CTX_add1_chain_cert(ctx.get(), chain[i].get()) != 1) {
        return TLSError("unable to use the certificate chain");
      }
    }
    if (SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1) {
      return TLSError("unable to use the private key");
    }
  }
  return ctx;
}

}  // namespace rpc
