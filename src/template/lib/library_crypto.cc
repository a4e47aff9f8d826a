// The key, certificate and cipher functions of the library, on OpenSSL:
// genPrivateKey, genCA, genSelfSignedCert, genSignedCert, buildCustomCert,
// encryptAES, decryptAES, derivePassword and uuidv4. Keys and certificates
// are PEM texts; a certificate value holds both (.Cert and .Key).
#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <map>
#include <memory>

#include "base/work_context.h"
#include "codec/base64.h"
#include "codec/hex.h"
#include "gofmt/format.h"
#include "template/lib/library.h"
#include "template/lib/library_util.h"

namespace tmpl::lib {

// A generated certificate and its key, as PEM texts.
struct Certificate {
  std::string Cert;
  std::string Key;
  friend bool operator==(const Certificate&, const Certificate&) = default;
};

// Registers the type for templates under this name, with Cert and Key as its readable fields.
CVX_REFLECT(Certificate, "tmpl.certificate") {
  r.Field("Cert", &Certificate::Cert).Field("Key", &Certificate::Key);
}

namespace {

// Adapts an OpenSSL free function to unique_ptr, so every handle below is released on every return
// path.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

// The data pointer still belongs to the BIO, so the text is copied before the BIO is freed.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(len));
}

// Reports only the oldest error in OpenSSL's queue, cut to fit the 256-byte buffer.
std::string OpenSSLError() {
  unsigned long e = ERR_get_error();
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// Key generation gives up once the command's context ended (Ctrl-C, the
// deadline): the search for primes asks after each candidate.
int KeepGenerating(EVP_PKEY_CTX*) {
  // A return of 0 from this callback makes generation fail, which lets GenPrivateKey report the
  // context's error instead of OpenSSL's.
  return base::WorkContextErr() ? 0 : 1;
}

// Bits are set only when positive (RSA) and a group only when given (EC). The callback is
// installed before generation starts. Any failure gives a null key.
PKey Generate(const char* type, int bits, const char* group) {
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY_CTX_set_cb(ctx.get(), KeepGenerating);
  if (bits > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0) return nullptr;
  if (group && EVP_PKEY_CTX_set_group_name(ctx.get(), group) <= 0) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &key) <= 0) return nullptr;
  return PKey(key);
}

// DSA takes two steps: parameters with a 2048-bit p and a 256-bit q, then a key made from them.
// The prime search runs in the parameter step, so the callback is set there.
PKey GenerateDSA() {
  PKeyCtx pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
  if (!pctx || EVP_PKEY_paramgen_init(pctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), 2048) <= 0 ||
      EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx.get(), 256) <= 0) {
    return nullptr;
  }
  EVP_PKEY_CTX_set_cb(pctx.get(), KeepGenerating);
  EVP_PKEY* params = nullptr;
  if (EVP_PKEY_paramgen(pctx.get(), &params) <= 0) return nullptr;
  PKey p(params);
  PKeyCtx kctx(EVP_PKEY_CTX_new_from_pkey(nullptr, p.get(), nullptr));
  EVP_PKEY* key = nullptr;
  if (!kctx || EVP_PKEY_keygen_init(kctx.get()) <= 0 || EVP_PKEY_generate(kctx.get(), &key) <= 0)
    return nullptr;
  return PKey(key);
}

// RSA, DSA and EC keys in their traditional PEM forms, Ed25519 as PKCS #8.
std::string KeyPEM(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519) {
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  } else {
    PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  }
  return BioText(bio.get());
}

// Types rsa (4096 bits), dsa, ecdsa (P-256) and ed25519 are accepted; any other name comes back as
// the text "Unknown type NAME".
base::Result<std::string> GenPrivateKey(const std::string& type) {
  PKey key;
  if (type == "rsa") {
    key = Generate("RSA", 4096, nullptr);
  } else if (type == "dsa") {
    key = GenerateDSA();
  } else if (type == "ecdsa") {
    key = Generate("EC", 0, "P-256");
  } else if (type == "ed25519") {
    key = Generate("ED25519", 0, nullptr);
  } else {
    return "Unknown type " + type;
  }
  if (!key) {
    // A stopped command is checked first, so cancellation is reported before OpenSSL's own
    // message.
    if (auto err = base::WorkContextErr()) return *err;
    return std::string("failed to generate private key: ").append(OpenSSLError());
  }
  return KeyPEM(key.get());
}

base::Result<std::vector<std::string>> TextItems(Value list, std::string_view what) {
  std::vector<std::string> out;
  list = Unwrap(list);
  if (!list.IsValid()) return out;
  for (std::size_t i = 0; i < list.Len(); i++) {
    Value item = Unwrap(list.Index(i));
    if (!item.IsValid() || item.kind() != Kind::kString) {
      return gofmt::Errorf("%s: %s is not a string", what,
                           item.IsValid() ? gofmt::ValueText(item) : std::string("<nil>"));
    }
    out.push_back(item.String());
  }
  return out;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are both set in the context, so extension values that depend on the signer
  // can be resolved.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // The extension is freed on both outcomes once the add has been attempted.
  X509_EXTENSION_free(ext);
  return ok;
}

// The ips and dns lists become the subject alternative names, days is the validity period, and
// is_ca adds keyCertSign and CA:TRUE.
struct CertSpec {
  std::string cn;
  std::vector<std::string> ips, dns;
  long long days = 0;
  bool is_ca = false;
};

// A new RSA 2048 key and a certificate for it, signed by the issuer (or by
// itself when there is none).
base::Result<Certificate> MakeCert(const CertSpec& spec, X509* issuer, EVP_PKEY* issuer_key) {
  // Every certificate gets a new key, even when an issuer signs it.
  PKey key = Generate("RSA", 2048, nullptr);
  if (!key) return gofmt::Errorf("error generating rsa key: %s", OpenSSLError());
  X509Ptr cert(X509_new());
  // Version value 2 is X.509 v3, the version that carries the extensions added below.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 128-bit serial below 2^127.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(spec.cn.c_str()), -1, -1, 0);
  // With no issuer, the certificate names itself as its issuer, which makes it self-signed.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  // Valid from the current time to days later; days is narrowed to int.
  X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(spec.days), 0, nullptr);
  X509_set_pubkey(cert.get(), key.get());
  X509* signer = issuer ? issuer : cert.get();
  bool ok = AddExtension(cert.get(), signer, NID_key_usage,
                         spec.is_ca ? "critical,digitalSignature,keyEncipherment,keyCertSign"
                                    : "critical,digitalSignature,keyEncipherment") &&
            AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth,clientAuth") &&
            AddExtension(cert.get(), signer, NID_basic_constraints,
                         spec.is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  std::string san;
  for (const std::string& d : spec.dns) san += (san.empty() ? "DNS:" : ",DNS:") + d;
  for (const std::string& ip : spec.ips) san += (san.empty() ? "IP:" : ",IP:") + ip;
  if (ok && !san.empty()) ok = AddExtension(cert.get(), signer, NID_subject_alt_name, san);
  if (!ok) return gofmt::Errorf("error creating certificate: %s", OpenSSLError());
  // Signed with SHA-256 by the issuer's key, or by the certificate's own key when there is no
  // issuer.
  if (X509_sign(cert.get(), issuer_key ? issuer_key : key.get(), EVP_sha256()) <= 0)
    return gofmt::Errorf("error creating certificate: %s", OpenSSLError());
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert.get());
  return Certificate{BioText(bio.get()), KeyPEM(key.get())};
}

base::Result<CertSpec> Spec(const std::string& cn, Value ips, Value dns, long long days) {
  CertSpec spec;
  spec.cn = cn;
  spec.days = days;
  // Each IP must parse as IPv4 or IPv6 text, and the first bad address fails the whole call. DNS
  // names are taken as given.
  CVX_ASSIGN(ip_texts, TextItems(ips, "error parsing ip"));
  for (const std::string& ip : ip_texts) {
    unsigned char buf[16];
    if (inet_pton(AF_INET, ip.c_str(), buf) != 1 && inet_pton(AF_INET6, ip.c_str(), buf) != 1)
      return gofmt::Errorf("error parsing ip: %s", ip);
  }
  spec.ips = std::move(ip_texts);
  CVX_ASSIGN(dns_texts, TextItems(dns, "error processing alternate dns name"));
  spec.dns = std::move(dns_texts);
  return spec;
}

base::Result<Certificate> SignedCert(const CertSpec& spec, const Certificate& ca) {
  // The CA's certificate and key are both parsed from PEM, and either failing stops with OpenSSL's
  // message.
  Bio cert_bio(BIO_new_mem_buf(ca.Cert.data(), static_cast<int>(ca.Cert.size())));
  X509Ptr ca_cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  if (!ca_cert) return gofmt::Errorf("error parsing ca cert: %s", OpenSSLError());
  Bio key_bio(BIO_new_mem_buf(ca.Key.data(), static_cast<int>(ca.Key.size())));
  PKey ca_key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  if (!ca_key) return gofmt::Errorf("error parsing ca key: %s", OpenSSLError());
  return MakeCert(spec, ca_cert.get(), ca_key.get());
}

// Both inputs are decoded and parsed only to check them. The certificate returned holds the
// decoded PEM texts unchanged.
base::Result<Certificate> BuildCustomCert(const std::string& b64cert, const std::string& b64key) {
  auto cert_bytes = codec::Base64Decode(b64cert);
  if (!cert_bytes) return gofmt::Errorf("unable to decode base64 certificate");
  auto key_bytes = codec::Base64Decode(b64key);
  if (!key_bytes) return gofmt::Errorf("unable to decode base64 private key");
  const std::string& cert = *cert_bytes;
  const std::string& key = *key_bytes;
  Bio cert_bio(BIO_new_mem_buf(cert.data(), static_cast<int>(cert.size())));
  X509Ptr x509(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  if (!x509) return gofmt::Errorf("unable to decode certificate");
  Bio key_bio(BIO_new_mem_buf(key.data(), static_cast<int>(key.size())));
  PKey pkey(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  if (!pkey) return gofmt::Errorf("error parsing private key: no PEM data in input");
  return Certificate{cert, key};
}

// AES-256-CBC with the password (cut or zero-padded to 32 bytes) as the key
// and a random IV in front; base64 of the whole.
base::Result<std::string> EncryptAES(const std::string& password, const std::string& plain) {
  // Nothing to hide gives nothing: no key stream, no initialisation vector.
  if (plain.empty()) return std::string();
  // The key is the password zero-padded to 32 bytes, or its first 32 bytes: "secret" gives 6 bytes
  // followed by 26 zero bytes.
  unsigned char key[32] = {};
  std::copy_n(password.begin(), std::min<std::size_t>(32, password.size()), key);
  unsigned char iv[16];
  // A new IV on each call makes repeated encryptions of the same text differ.
  RAND_bytes(iv, sizeof iv);
  std::string padded = plain;
  // Padding is added here and is always 1 to 16 bytes of its own length: a 20-byte text gets 12
  // bytes of value 12, and a 16-byte text gets a full block of 16s. OpenSSL's padding is switched
  // off so the text is not padded twice.
  padded.append(16 - plain.size() % 16, static_cast<char>(16 - plain.size() % 16));
  // The output is the IV followed by ciphertext of the padded length.
  std::string out(reinterpret_cast<char*>(iv), 16);
  out.resize(16 + padded.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data() + 16), &len,
                    reinterpret_cast<const unsigned char*>(padded.data()),
                    static_cast<int>(padded.size()));
  EVP_CIPHER_CTX_free(ctx);
  return codec::Base64Encode(out);
}

base::Result<std::string> DecryptAES(const std::string& password, const std::string& b64) {
  CVX_ASSIGN(crypt, codec::Base64Decode(b64));
  // Empty decoded input decrypts to empty text.
  if (crypt.empty()) return std::string();
  // Decoded bytes too short for the vector or the blocks end with the
  // runtime's text for a slice out of range.
  std::size_t capacity = b64.size() / 4 * 3;
  if (crypt.size() < 16) {
    if (capacity < 16)
      return gofmt::Errorf("runtime error: slice bounds out of range [:16] with capacity %d",
                           static_cast<int>(capacity));
    return gofmt::Errorf("runtime error: slice bounds out of range [16:%d]",
                         static_cast<int>(crypt.size()));
  }
  std::size_t n = crypt.size() - 16;
  // The body after the IV must be a non-empty whole number of blocks.
  if (n % 16 != 0) return gofmt::Errorf("crypto/cipher: input not full blocks");
  if (n == 0) return gofmt::Errorf("runtime error: index out of range [-1]");
  unsigned char key[32] = {};
  std::copy_n(password.begin(), std::min<std::size_t>(32, password.size()), key);
  std::string plain(n, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key,
                     reinterpret_cast<const unsigned char*>(crypt.data()));
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                    reinterpret_cast<const unsigned char*>(crypt.data() + 16), static_cast<int>(n));
  EVP_CIPHER_CTX_free(ctx);
  // The last byte gives the padding length to strip: a 32-byte body ending in 5 keeps 27 bytes. A
  // length larger than the body is an error.
  long long keep = static_cast<long long>(n) - static_cast<unsigned char>(plain.back());
  if (keep < 0) return gofmt::Errorf("runtime error: slice bounds out of range [:%d]", keep);
  plain.resize(static_cast<std::size_t>(keep));
  return plain;
}

// The password templates of the derivation: each letter stands for a class
// of characters.
const std::vector<std::string_view>* PasswordTemplates(const std::string& type) {
  // Each type lists one or more templates, and the derived seed picks one of them.
  static const std::map<std::string, std::vector<std::string_view>, std::less<>> kTemplates = {
      {"maximum", {"anoxxxxxxxxxxxxxxxxx", "axxxxxxxxxxxxxxxxxno"}},
      {"long",
       {"CvcvnoCvcvCvcv", "CvcvCvcvnoCvcv", "CvcvCvcvCvcvno", "CvccnoCvcvCvcv", "CvccCvcvnoCvcv",
        "CvccCvcvCvcvno", "CvcvnoCvccCvcv", "CvcvCvccnoCvcv", "CvcvCvccCvcvno", "CvcvnoCvcvCvcc",
        "CvcvCvcvnoCvcc", "CvcvCvcvCvccno", "CvccnoCvccCvcv", "CvccCvccnoCvcv", "CvccCvccCvcvno",
        "CvcvnoCvccCvcc", "CvcvCvccnoCvcc", "CvcvCvccCvccno", "CvccnoCvcvCvcc", "CvccCvcvnoCvcc",
        "CvccCvcvCvccno"}},
      {"medium", {"CvcnoCvc", "CvcCvcno"}},
      {"short", {"Cvcn"}},
      {"basic", {"aaanaaan", "aannaaan", "aaannaaa"}},
      {"pin", {"nnnn"}},
  };
  auto it = kTemplates.find(type);
  return it == kTemplates.end() ? nullptr : &it->second;
}

// Maps a template letter to its alphabet; letters not listed, such as x, use the full default set.
std::string_view CharacterClass(char c) {
  switch (c) {
    case 'V':
      return "AEIOU";
    case 'C':
      return "BCDFGHJKLMNPQRSTVWXYZ";
    case 'v':
      return "aeiou";
    case 'c':
      return "bcdfghjklmnpqrstvwxyz";
    case 'A':
      return "AEIOUBCDFGHJKLMNPQRSTVWXYZ";
    case 'a':
      return "AEIOUaeiouBCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz";
    case 'n':
      return "0123456789";
    case 'o':
      return "@&%?,=[]_:-+*$#!'^~;()/.";
    default:
      return "AEIOUaeiouBCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz0123456789!@#$%^&*()";
  }
}

void AppendBigEndian(std::string& out, std::uint32_t n) {
  // Writes the four bytes most significant first: 5 gives 00 00 00 05.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(n >> shift);
}

// A site password from a master password: scrypt over the user's name, then
// HMAC-SHA256 over the site and counter picks a template and its characters.
std::string DerivePassword(std::uint32_t counter, const std::string& type,
                           const std::string& password, const std::string& user,
                           const std::string& site) {
  const auto* templates = PasswordTemplates(type);
  // An unknown type returns this message as the password text itself.
  if (!templates) return "cannot find password template " + type;
  constexpr std::string_view kScope = "com.lyndir.masterpassword";
  std::string salt(kScope);
  // The salt is the scope text, then the user name's length as four bytes, then the user name.
  AppendBigEndian(salt, static_cast<std::uint32_t>(user.size()));
  salt += user;
  unsigned char key[64];
  // scrypt with cost 32768, block size 8, parallelism 2 and a 64 MiB memory cap yields a 64-byte
  // key.
  if (EVP_PBE_scrypt(password.data(), password.size(),
                     reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), 32768, 8, 2,
                     64 * 1024 * 1024, key, sizeof key) != 1) {
    return std::string("failed to derive password: ").append(OpenSSLError());
  }
  std::string message(kScope);
  // The HMAC message is the scope, the site's length and the site, then the counter.
  AppendBigEndian(message, static_cast<std::uint32_t>(site.size()));
  message += site;
  AppendBigEndian(message, counter);
  unsigned char seed[EVP_MAX_MD_SIZE];
  unsigned int seed_len = 0;
  HMAC(EVP_sha256(), key, sizeof key, reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), seed, &seed_len);
  // seed[0] picks the template and seed[i+1] picks each character. The longest template has 20
  // letters, which fits within the 32 bytes of SHA-256 output.
  std::string_view tmpl = (*templates)[seed[0] % templates->size()];
  std::string out;
  for (std::size_t i = 0; i < tmpl.size(); i++) {
    std::string_view chars = CharacterClass(tmpl[i]);
    out += chars[seed[i + 1] % chars.size()];
  }
  return out;
}

std::string UUIDv4() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  // The bytes are random except the version and variant bits set here.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return codec::UUIDText(b);
}

}  // namespace

void AddCryptoFuncs(FuncMap& m) {
  using S = std::string;
  m["genPrivateKey"] = Func::Of([](S type) { return GenPrivateKey(type); });
  m["genCA"] = Func::Of([](S cn, long long days) -> base::Result<Certificate> {
    // A CA has no alternative names, sets the CA flag and signs itself.
    CertSpec spec{cn, {}, {}, days, true};
    return MakeCert(spec, nullptr, nullptr);
  });
  m["genSelfSignedCert"] =
      Func::Of([](S cn, Value ips, Value dns, long long days) -> base::Result<Certificate> {
        CVX_ASSIGN(spec, Spec(cn, ips, dns, days));
        return MakeCert(spec, nullptr, nullptr);
      });
  // Declares the ips and dns parameters as lists, which the Value signature alone does not say.
  m["genSelfSignedCert"].params[1] = reflect::TypeOf<reflect::List>();
  m["genSelfSignedCert"].params[2] = reflect::TypeOf<reflect::List>();
  m["genSignedCert"] = Func::Of([](S cn, Value ips, Value dns, long long days,
                                   const Certificate& ca) -> base::Result<Certificate> {
    CVX_ASSIGN(spec, Spec(cn, ips, dns, days));
    return SignedCert(spec, ca);
  });
  m["genSignedCert"].params[1] = reflect::TypeOf<reflect::List>();
  m["genSignedCert"].params[2] = reflect::TypeOf<reflect::List>();
  m["buildCustomCert"] = Func::Of([](S cert, S key) { return BuildCustomCert(cert, key); });
  m["encryptAES"] = Func::Of([](S password, S plain) { return EncryptAES(password, plain); });
  m["decryptAES"] = Func::Of([](S password, S crypt) { return DecryptAES(password, crypt); });
  Func derive = Func::Of([](Value counter, S type, S password, S user, S site) {
    return DerivePassword(static_cast<std::uint32_t>(counter.Uint()), type, password, user, site);
  });
  // Declaring the counter as uint32 converts the template's argument to that type before Uint
  // reads it.
  derive.params[0] = reflect::TypeOf<std::uint32_t>();
  m["derivePassword"] = derive;
  m["uuidv4"] = Func::Of([] { return UUIDv4(); });
}

}  // namespace tmpl::lib
