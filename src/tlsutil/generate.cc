#include "tlsutil/generate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <optional>

#include "gofmt/format.h"
#include "tlsutil/pem.h"

namespace tlsutil {

PrivateKey::PrivateKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {}
Certificate::Certificate(X509* cert) : cert_(cert, X509_free) {}

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

void FreeBio(BIO* b) {
  BIO_free(b);
}
void FreeOpenSSL(unsigned char* p) {
  OPENSSL_free(p);
}
void FreeEku(EXTENDED_KEY_USAGE* e) {
  sk_ASN1_OBJECT_pop_free(e, ASN1_OBJECT_free);
}
void FreeNames(GENERAL_NAMES* n) {
  GENERAL_NAMES_free(n);
}

using Bio = Owned<BIO, FreeBio>;
using Ctx = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using Cert = Owned<X509, X509_free>;
using Name = Owned<X509_NAME, X509_NAME_free>;
using Octets = Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;

// The reason OpenSSL gave for the last failure, or `fallback`; clears the
// thread's error queue either way.
base::Error OpenSSLError(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  base::Error err(reason != nullptr ? std::string(reason) : std::string(fallback));
  ERR_clear_error();
  return err;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(len));
}

base::Result<std::string> KeyPem(EVP_PKEY* key) {
  // Secure memory is wiped when freed.
  Bio bio(BIO_new(BIO_s_secmem()));
  if (!bio || !PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr,
                                                    nullptr)) {
    return gofmt::Errorf("unable to marshal private key: %w", OpenSSLError("encoding failed"));
  }
  return BioText(bio.get());
}

std::optional<const char*> CurveFor(int bits) {
  switch (bits) {
    case 224:
      return "P-224";
    case 256:
      return "P-256";
    case 384:
      return "P-384";
    case 521:
      return "P-521";
    default:
      return std::nullopt;
  }
}

// A serial number drawn uniformly from [0, 2^128).
base::Result<Owned<ASN1_INTEGER, ASN1_INTEGER_free>> SerialNumber() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    return gofmt::Errorf("unable to generate serial number: %w", OpenSSLError("no random data"));
  }
  Owned<BIGNUM, BN_free> bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
  Owned<ASN1_INTEGER, ASN1_INTEGER_free> serial(bn ? BN_to_ASN1_INTEGER(bn.get(), nullptr)
                                                   : nullptr);
  if (!serial)
    return gofmt::Errorf("unable to generate serial number: %w", OpenSSLError("out of memory"));
  return serial;
}

// The SHA-256 digest of the key's DER SubjectPublicKeyInfo.
base::Result<Octets> SubjectKeyID(EVP_PKEY* key) {
  if (key == nullptr || !(EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_is_a(key, "EC"))) {
    // Names the key's type as the library knows it ("<nil>" for no key).
    const char* type = key != nullptr ? EVP_PKEY_get0_type_name(key) : nullptr;
    return gofmt::Errorf("invalid key type %s", type != nullptr ? type : "<nil>");
  }
  unsigned char* der = nullptr;
  int len = i2d_PUBKEY(key, &der);
  Owned<unsigned char, FreeOpenSSL> owned(der);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  Octets id(ASN1_OCTET_STRING_new());
  if (len <= 0 ||
      !EVP_Digest(der, static_cast<std::size_t>(len), md, &md_len, EVP_sha256(), nullptr) || !id ||
      !ASN1_OCTET_STRING_set(id.get(), md, static_cast<int>(md_len))) {
    return OpenSSLError("unable to encode the public key");
  }
  return id;
}

// The digest a key signs certificates with: SHA-384 and SHA-512 for the
// larger curves, SHA-256 otherwise.
const EVP_MD* SignatureDigest(EVP_PKEY* key) {
  if (EVP_PKEY_is_a(key, "EC")) {
    int bits = EVP_PKEY_get_bits(key);
    if (bits > 384) return EVP_sha512();
    if (bits > 256) return EVP_sha384();
  }
  return EVP_sha256();
}

int EkuNid(ExtKeyUsage usage) {
  switch (usage) {
    case ExtKeyUsage::kAny:
      return NID_anyExtendedKeyUsage;
    case ExtKeyUsage::kServerAuth:
      return NID_server_auth;
    case ExtKeyUsage::kClientAuth:
      return NID_client_auth;
    case ExtKeyUsage::kCodeSigning:
      return NID_code_sign;
    case ExtKeyUsage::kEmailProtection:
      return NID_email_protect;
    case ExtKeyUsage::kTimeStamping:
      return NID_time_stamp;
    case ExtKeyUsage::kOCSPSigning:
      return NID_OCSP_sign;
  }
  return NID_undef;
}

// Everything that differs between the CA and a leaf.
struct Template {
  X509_NAME* subject = nullptr;
  X509_NAME* issuer = nullptr;
  ASN1_INTEGER* serial = nullptr;
  std::chrono::nanoseconds validity{};
  bool is_ca = false;
  std::span<const ExtKeyUsage> ext_key_usages;
  std::string_view dns_name;  // a leaf's first DNS name; empty for the CA
  ASN1_OCTET_STRING* subject_key_id = nullptr;
  const ASN1_OCTET_STRING* authority_key_id = nullptr;
  EVP_PKEY* public_key = nullptr;
  EVP_PKEY* signer = nullptr;
};

bool AddExtensions(X509* x, const Template& t) {
  Owned<ASN1_BIT_STRING, ASN1_BIT_STRING_free> usage(ASN1_BIT_STRING_new());
  // digitalSignature (0), keyCertSign (5), cRLSign (6).
  if (!usage || !ASN1_BIT_STRING_set_bit(usage.get(), 0, 1) ||
      !ASN1_BIT_STRING_set_bit(usage.get(), 5, 1) || !ASN1_BIT_STRING_set_bit(usage.get(), 6, 1) ||
      X509_add1_ext_i2d(x, NID_key_usage, usage.get(), 1, X509V3_ADD_DEFAULT) != 1) {
    return false;
  }
  if (!t.ext_key_usages.empty()) {
    Owned<EXTENDED_KEY_USAGE, FreeEku> eku(sk_ASN1_OBJECT_new_null());
    if (!eku) return false;
    for (ExtKeyUsage u : t.ext_key_usages) {
      if (!sk_ASN1_OBJECT_push(eku.get(), OBJ_nid2obj(EkuNid(u)))) return false;
    }
    if (X509_add1_ext_i2d(x, NID_ext_key_usage, eku.get(), 0, X509V3_ADD_DEFAULT) != 1)
      return false;
  }
  Owned<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free> bc(BASIC_CONSTRAINTS_new());
  if (!bc) return false;
  bc->ca = t.is_ca ? 0xff : 0;
  if (X509_add1_ext_i2d(x, NID_basic_constraints, bc.get(), 1, X509V3_ADD_DEFAULT) != 1)
    return false;
  if (X509_add1_ext_i2d(x, NID_subject_key_identifier, t.subject_key_id, 0, X509V3_ADD_DEFAULT) !=
      1) {
    return false;
  }
  if (t.authority_key_id != nullptr) {
    Owned<AUTHORITY_KEYID, AUTHORITY_KEYID_free> akid(AUTHORITY_KEYID_new());
    if (!akid || !(akid->keyid = ASN1_OCTET_STRING_dup(t.authority_key_id)) ||
        X509_add1_ext_i2d(x, NID_authority_key_identifier, akid.get(), 0, X509V3_ADD_DEFAULT) !=
            1) {
      return false;
    }
  }
  if (!t.is_ca) {
    Owned<GENERAL_NAMES, FreeNames> names(sk_GENERAL_NAME_new_null());
    if (!names) return false;
    auto add = [&](int type, const void* data, int len) {
      Owned<ASN1_STRING, ASN1_STRING_free> value(
          ASN1_STRING_type_new(type == GEN_DNS ? V_ASN1_IA5STRING : V_ASN1_OCTET_STRING));
      GENERAL_NAME* name = GENERAL_NAME_new();
      if (!value || !name || !ASN1_STRING_set(value.get(), data, len) ||
          !sk_GENERAL_NAME_push(names.get(), name)) {
        GENERAL_NAME_free(name);
        return false;
      }
      GENERAL_NAME_set0_value(name, type, value.release());
      return true;
    };
    static constexpr unsigned char kLoopback[] = {127, 0, 0, 1};
    if (!add(GEN_DNS, t.dns_name.data(), static_cast<int>(t.dns_name.size())) ||
        !add(GEN_DNS, "localhost", 9) || !add(GEN_IPADD, kLoopback, sizeof kLoopback)) {
      return false;
    }
    // Without a subject the names are all there is to identify the holder.
    bool critical = X509_NAME_entry_count(t.subject) == 0;
    if (X509_add1_ext_i2d(x, NID_subject_alt_name, names.get(), critical, X509V3_ADD_DEFAULT) !=
        1) {
      return false;
    }
  }
  return true;
}

// Builds and signs a certificate; the error is the cause alone.
base::Result<std::string> CreateCertificate(const Template& t) {
  auto now = std::chrono::system_clock::now();
  auto seconds = [](std::chrono::system_clock::time_point tp) {
    return static_cast<time_t>(
        std::chrono::floor<std::chrono::seconds>(tp.time_since_epoch()).count());
  };
  Cert x(X509_new());
  if (!x || !X509_set_version(x.get(), X509_VERSION_3) ||
      !X509_set_serialNumber(x.get(), t.serial) || !X509_set_subject_name(x.get(), t.subject) ||
      !X509_set_issuer_name(x.get(), t.issuer) ||
      !ASN1_TIME_set(X509_getm_notBefore(x.get()), seconds(now)) ||
      !ASN1_TIME_set(X509_getm_notAfter(x.get()),
                     seconds(now + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                       t.validity))) ||
      !X509_set_pubkey(x.get(), t.public_key) || !AddExtensions(x.get(), t) ||
      X509_sign(x.get(), t.signer, SignatureDigest(t.signer)) <= 0) {
    return OpenSSLError("unable to build the certificate");
  }
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || !PEM_write_bio_X509(bio.get(), x.get()))
    return OpenSSLError("unable to encode the certificate");
  return BioText(bio.get());
}

}  // namespace

base::Result<GeneratedKey> GeneratePrivateKeyOfType(KeyType type, int bits) {
  Ctx ctx;
  if (type == kRSA) {
    ctx.reset(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0) {
      return gofmt::Errorf("unable to generate private key: %w", OpenSSLError("invalid key size"));
    }
  } else if (type == kECDSA) {
    auto curve = CurveFor(bits);
    if (!curve) return gofmt::Errorf("error generating EC private key: invalid key bits %d", bits);
    ctx.reset(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_group_name(ctx.get(), *curve) <= 0) {
      return gofmt::Errorf("unable to generate private key: %w", OpenSSLError("unknown curve"));
    }
  } else {
    return gofmt::Errorf("unsupported private key type %q", type);
  }
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &raw) <= 0) {
    return gofmt::Errorf("unable to generate private key: %w",
                         OpenSSLError("key generation failed"));
  }
  PrivateKey key(raw);
  CVX_ASSIGN(pem, KeyPem(key.get()));
  return GeneratedKey{std::move(key), std::move(pem)};
}

base::Result<std::string> GenerateCA(const PrivateKey& key, std::chrono::nanoseconds validity) {
  CVX_ASSIGN(serial, SerialNumber());
  auto id = SubjectKeyID(key.get());
  if (!id) return gofmt::Errorf("unable to generate subject key ID: %w", id.error());
  Name subject(X509_NAME_new());
  if (!subject ||
      !X509_NAME_add_entry_by_NID(subject.get(), NID_organizationName, MBSTRING_UTF8,
                                  reinterpret_cast<const unsigned char*>("Quorrel"), -1, -1, 0) ||
      !X509_NAME_add_entry_by_NID(subject.get(), NID_commonName, MBSTRING_UTF8,
                                  reinterpret_cast<const unsigned char*>("Corvanix CA"), -1, -1,
                                  0)) {
    return gofmt::Errorf("unable to create a certificate: %w", OpenSSLError("out of memory"));
  }
  Template t{.subject = subject.get(),
             .issuer = subject.get(),
             .serial = serial.get(),
             .validity = validity,
             .is_ca = true,
             .subject_key_id = id->get(),
             .authority_key_id = id->get(),
             .public_key = key.get(),
             .signer = key.get()};
  auto pem = CreateCertificate(t);
  if (!pem) return gofmt::Errorf("unable to create a certificate: %w", pem.error());
  return pem;
}

base::Result<GeneratedCert> GenerateCert(const PrivateKey& ca_key, std::string_view ca_cert_pem,
                                         std::chrono::nanoseconds validity,
                                         std::string_view common_name,
                                         std::span<const ExtKeyUsage> ext_key_usages) {
  auto ca = ParseCert(ca_cert_pem);
  if (!ca) return gofmt::Errorf("unable to parse CA certificate: %w", ca.error());
  auto leaf = GeneratePrivateKeyOfType(kECDSA, 256);
  if (!leaf) return gofmt::Errorf("unable to generate certificate: %w", leaf.error());
  CVX_ASSIGN(serial, SerialNumber());
  auto id = SubjectKeyID(leaf->key.get());
  if (!id) return gofmt::Errorf("unable to generate subject key ID: %w", id.error());

  auto create_error = [](const base::Error& cause) {
    return gofmt::Errorf("unable to create certificate: %w", cause);
  };
  if (ca_key.get() == nullptr || X509_check_private_key(ca->get(), ca_key.get()) != 1) {
    ERR_clear_error();
    return create_error(base::Error("the CA key does not match the CA certificate"));
  }
  for (unsigned char c : common_name) {
    if (c >= 0x80)
      return create_error(gofmt::Errorf("%q cannot be encoded as an IA5String", common_name));
  }
  Name subject(X509_NAME_new());
  if (!subject ||
      (!common_name.empty() &&
       !X509_NAME_add_entry_by_NID(subject.get(), NID_commonName, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name.data()),
                                   static_cast<int>(common_name.size()), -1, 0))) {
    return create_error(OpenSSLError("invalid common name"));
  }
  Template t{.subject = subject.get(),
             .issuer = X509_get_subject_name(ca->get()),
             .serial = serial.get(),
             .validity = validity,
             .is_ca = false,
             .ext_key_usages = ext_key_usages,
             .dns_name = common_name,
             .subject_key_id = id->get(),
             .authority_key_id = X509_get0_subject_key_id(ca->get()),
             .public_key = leaf->key.get(),
             .signer = ca_key.get()};
  auto pem = CreateCertificate(t);
  if (!pem) return create_error(pem.error());
  return GeneratedCert{std::move(*pem), std::move(leaf->pem)};
}

base::Result<Certificate> ParseCert(std::string_view pem) {
  const auto block = NextPEMBlock(pem);
  if (!block) return base::Error("unable to decode certificate");
  if (block->type != "CERTIFICATE") return base::Error("invalid certificate");
  const auto* data = reinterpret_cast<const unsigned char*>(block->bytes.data());
  const auto len = static_cast<long>(block->bytes.size());
  const unsigned char* p = data;
  Cert x(d2i_X509(nullptr, &p, len));
  if (!x) return OpenSSLError("malformed certificate");
  if (p != data + len) return base::Error("trailing data after the certificate");
  return Certificate(x.release());
}

}  // namespace tlsutil
