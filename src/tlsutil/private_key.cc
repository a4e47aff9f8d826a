/*
 * Turns the decoded body of a private-key PEM block into an EVP_PKEY. Named-curve EC keys in SEC 1
 * or PKCS #8 form are read by a small DER reader (Next, NextOf) into an ECFields record holding
 * the scalar, the curve name and the public point. FromFields then assembles that record into a
 * key through an OSSL_PARAM builder. When that path gives null, ParsePrivateKey falls back to
 * DecodePrivateKey, which hands the bytes to the library's DER decoders. DecodePrivateKey and the
 * last step of FromFields clear the library's error queue when they fail.
 */
#include "tlsutil/private_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/x509.h>

#include <cstdint>

namespace tlsutil {
namespace {

// One DER element: its tag byte and its contents.
struct Element {
  unsigned char tag = 0;
  std::string_view body;
};

// The element at the start of `in`, advancing `in` past it; false when the
// text is not DER (multi-byte tags, indefinite or overlong lengths are not).
bool Next(std::string_view& in, Element* out) {
  // Two bytes are the least an element can take: one tag byte and one length byte.
  if (in.size() < 2) return false;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  out->tag = byte(0);
  // Low five bits all set mark a tag continued in later bytes, which this reader does not take.
  if ((out->tag & 0x1F) == 0x1F) return false;
  std::size_t len = byte(1), at = 2;
  // Long form: the low seven bits count the length bytes that follow; for example 30 82 01 2C
  // gives n = 2, len = 0x012C = 300 and at = 4.
  if (len & 0x80) {
    const std::size_t n = len & 0x7F;
    // At most three length bytes keep len within 24 bits, and a leading zero byte would be a
    // padded length, which DER forbids.
    if (n == 0 || n > 3 || in.size() < 2 + n || byte(2) == 0) return false;
    len = 0;
    for (std::size_t i = 0; i < n; ++i) len = (len << 8) | byte(2 + i);
    // A length under 128 must use the one-byte form, so 81 7F is refused.
    if (len < 0x80) return false;
    at += n;
  }
  // Here at never exceeds in.size(), so the subtraction cannot wrap; the check refuses a body
  // running past the input.
  if (in.size() - at < len) return false;
  out->body = in.substr(at, len);
  in.remove_prefix(at + len);
  return true;
}

// Reads one element and requires its tag, returning only its contents; every caller treats false
// as fatal, so where `in` is left after a failure does not matter.
bool NextOf(std::string_view& in, unsigned char tag, std::string_view* body) {
  Element e;
  if (!Next(in, &e) || e.tag != tag) return false;
  *body = e.body;
  return true;
}

constexpr unsigned char kSequence = 0x30, kInteger = 0x02, kOctetString = 0x04, kOID = 0x06,
                        kBitString = 0x03, kExplicit0 = 0xA0, kExplicit1 = 0xA1;

// The group name of a named curve's object identifier (contents only).
const char* CurveName(std::string_view oid) {
  using namespace std::string_view_literals;
  // Only these three curves are read from their fields; nullptr makes ReadSEC1 fail, which sends
  // any other curve to the decoder.
  if (oid == "\x2A\x86\x48\xCE\x3D\x03\x01\x07"sv) return "prime256v1";
  if (oid == "\x2B\x81\x04\x00\x22"sv) return "secp384r1";
  if (oid == "\x2B\x81\x04\x00\x23"sv) return "secp521r1";
  return nullptr;
}

// The fields of a SEC 1 ECPrivateKey that a key is built from.
struct ECFields {
  std::string_view scalar;
  const char* curve = nullptr;  // from the key's parameters, or its PKCS #8 wrapper
  std::string_view point;       // uncompressed or compressed
};

// ECPrivateKey ::= SEQUENCE { version INTEGER (1), privateKey OCTET STRING,
//   parameters [0] OBJECT IDENTIFIER OPTIONAL, publicKey [1] BIT STRING OPTIONAL }
bool ReadSEC1(std::string_view der, ECFields* f) {
  std::string_view key, version;
  // The key must be the whole input: bytes after the outer SEQUENCE fail the read.
  if (!NextOf(der, kSequence, &key) || !der.empty()) return false;
  // The version contents must be the single byte 1; a plain literal works here because that byte
  // is nonzero.
  if (!NextOf(key, kInteger, &version) || version != "\x01") return false;
  if (!NextOf(key, kOctetString, &f->scalar) || f->scalar.empty()) return false;
  Element e;
  // Optional fields are taken in any order; a repeated [0] must name the same curve, and any other
  // tag fails the read.
  while (!key.empty()) {
    if (!Next(key, &e)) return false;
    if (e.tag == kExplicit0) {
      std::string_view oid;
      if (!NextOf(e.body, kOID, &oid) || !e.body.empty()) return false;
      const char* named = CurveName(oid);
      // When ReadPKCS8 has already set curve from the wrapper, the inner parameters must agree
      // with it.
      if (!named || (f->curve && std::string_view(f->curve) != named)) return false;
      f->curve = named;
    } else if (e.tag == kExplicit1) {
      std::string_view bits;
      // The first BIT STRING byte counts unused bits and must be zero, and at least one point byte
      // must follow it.
      if (!NextOf(e.body, kBitString, &bits) || !e.body.empty() || bits.size() < 2 ||
          bits[0] != 0) {
        return false;
      }
      f->point = bits.substr(1);
    } else {
      return false;
    }
  }
  // A key lacking its curve or its public point is refused here, so it reaches the library's
  // decoder instead.
  return f->curve && !f->point.empty();
}

// PrivateKeyInfo ::= SEQUENCE { version INTEGER (0), AlgorithmIdentifier
//   SEQUENCE { id-ecPublicKey, namedCurve }, privateKey OCTET STRING (SEC 1),
//   attributes [0] OPTIONAL }
bool ReadPKCS8(std::string_view der, ECFields* f) {
  using namespace std::string_view_literals;
  std::string_view info, version, algorithm, oid, sec1;
  if (!NextOf(der, kSequence, &info) || !der.empty()) return false;
  // The sv suffix keeps the literal's single zero byte; as a plain C string it would be read as
  // empty.
  if (!NextOf(info, kInteger, &version) || version != "\x00"sv) return false;
  if (!NextOf(info, kSequence, &algorithm)) return false;
  // Any other algorithm, such as an RSA key in PKCS #8, fails here and is left to the decoder.
  if (!NextOf(algorithm, kOID, &oid) || oid != "\x2A\x86\x48\xCE\x3D\x02\x01"sv) return false;
  // The second OID is the curve, and the AlgorithmIdentifier must hold nothing after it.
  if (!NextOf(algorithm, kOID, &oid) || !algorithm.empty()) return false;
  f->curve = CurveName(oid);
  if (!f->curve || !NextOf(info, kOctetString, &sec1)) return false;
  // The octet string holds a SEC 1 key, which is read with curve already set from the wrapper.
  return ReadSEC1(sec1, f);
}

PKeyPtr FromFields(const ECFields& f, OSSL_LIB_CTX* libctx) {
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(),
                                                                      &OSSL_PARAM_BLD_free);
  // The scalar is read as a big-endian unsigned number; BN_clear_free wipes it when freed.
  std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> scalar(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(f.scalar.data()),
                static_cast<int>(f.scalar.size()), nullptr),
      &BN_clear_free);
  if (!bld || !scalar ||
      OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, f.curve, 0) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, f.point.data(),
                                       f.point.size()) != 1) {
    return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()),
                                                                 &OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_name(libctx, "EC", nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  // EVP_PKEY_KEYPAIR asks for both the private and the public part, built from the three pushed
  // parameters.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return PKeyPtr(key);
}

}  // namespace

// Defined here, so the header needs only the forward declarations of openssl/types.h.
void PKeyFree::operator()(EVP_PKEY* key) const {
  EVP_PKEY_free(key);
}

PKeyPtr DecodePrivateKey(std::string_view type, std::string_view der, OSSL_LIB_CTX* libctx) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  const auto size = static_cast<long>(der.size());
  // The form its type names is tried first: guessing it costs the TLS
  // library as much again as decoding.
  const int named = type == "EC PRIVATE KEY"    ? EVP_PKEY_EC
                    : type == "RSA PRIVATE KEY" ? EVP_PKEY_RSA
                                                : EVP_PKEY_NONE;
  if (named != EVP_PKEY_NONE) {
    // A copy, because d2i calls move the pointer past what they read; the fallback below starts
    // again from bytes.
    const unsigned char* p = bytes;
    if (EVP_PKEY* key = d2i_PrivateKey_ex(named, nullptr, &p, size, libctx, nullptr))
      return PKeyPtr(key);
    ERR_clear_error();
  }
  const unsigned char* p = bytes;
  // Guesses the key type; this covers "PRIVATE KEY", any other type, and a named form that failed,
  // such as SEC 1 under "RSA PRIVATE KEY".
  PKeyPtr key(d2i_AutoPrivateKey_ex(nullptr, &p, size, libctx, nullptr));
  // Cleared on success as well as on failure, so no error from the attempts above is left queued.
  ERR_clear_error();
  return key;
}

PKeyPtr ReadECPrivateKey(std::string_view type, std::string_view der, OSSL_LIB_CTX* libctx) {
  ECFields fields;
  // Only the two types an EC key can carry are read; "RSA PRIVATE KEY" or any other type gives
  // null here.
  const bool read = type == "EC PRIVATE KEY" ? ReadSEC1(der, &fields)
                    : type == "PRIVATE KEY"  ? ReadPKCS8(der, &fields)
                                             : false;
  return read ? FromFields(fields, libctx) : nullptr;
}

PKeyPtr ParsePrivateKey(std::string_view type, std::string_view der, OSSL_LIB_CTX* libctx) {
  // The EC path refuses with null rather than an error, so every form it does not take falls
  // through to the decoder.
  if (PKeyPtr key = ReadECPrivateKey(type, der, libctx)) return key;
  return DecodePrivateKey(type, der, libctx);
}

}  // namespace tlsutil
