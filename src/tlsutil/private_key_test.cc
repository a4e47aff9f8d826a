/*
 * Tests that EC keys read from their DER fields equal what the library's decoder makes of the same
 * bytes. It also tests that every other form is refused by the field path yet still read through
 * ParsePrivateKey. Keys come from GeneratePrivateKeyOfType, and their PEM is split with PEMBlocks.
 * Each key is re-encoded as PKCS #8 where a case needs it, and keys are compared through Der or
 * Identity.
 */
#include "tlsutil/private_key.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "tlsutil/generate.h"
#include "tlsutil/pem.h"

namespace tlsutil {
namespace {

// A key in the library's own form (SEC 1 for EC, PKCS #1 for RSA): equal
// for two keys with the same private and public parts.
std::string Der(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  // With a null pointer, i2d_PrivateKey allocates der itself; a len of zero or less means failure
  // and gives an empty string.
  const int len = i2d_PrivateKey(key, &der);
  std::string out = len > 0 ? std::string(reinterpret_cast<char*>(der), len) : "";
  OPENSSL_free(der);
  return out;
}

std::string PKCS8(EVP_PKEY* key) {
  // A null info leaves len at 0 and the result empty.
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  unsigned char* der = nullptr;
  const int len = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : 0;
  std::string out = len > 0 ? std::string(reinterpret_cast<char*>(der), len) : "";
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(info);
  return out;
}

// What identifies a private key whichever parts its encoding carries: the
// private scalar of an EC key, the PKCS #8 encoding of any other.
std::string Identity(EVP_PKEY* key) {
  BIGNUM* scalar = nullptr;
  // Comparing EC keys by scalar lets a key read without its public point match the original,
  // although their encodings differ in size.
  if (EVP_PKEY_is_a(key, "EC") &&
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &scalar) == 1) {
    char* hex = BN_bn2hex(scalar);
    std::string out = std::string("EC ") + hex;
    OPENSSL_free(hex);
    BN_clear_free(scalar);
    return out;
  }
  return PKCS8(key);
}

TEST(PrivateKeyTest, ECKeysAreReadFromTheirFieldsAsTheDecoderReadsThem) {
  for (int bits : {256, 384, 521}) {
    auto generated = GeneratePrivateKeyOfType(kECDSA, bits);
    ASSERT_TRUE(generated);
    auto block = PEMBlocks(generated->pem);
    ASSERT_EQ(block.size(), 1u);
    ASSERT_EQ(block[0].type, "EC PRIVATE KEY");
    // The same key in both forms: the PEM body is SEC 1, and pkcs8 wraps that key.
    const std::string pkcs8 = PKCS8(generated->key.get());
    struct Form {
      const char* type;
      std::string der;
    } forms[] = {{"EC PRIVATE KEY", block[0].bytes}, {"PRIVATE KEY", pkcs8}};
    for (const Form& form : forms) {
      PKeyPtr read = ReadECPrivateKey(form.type, form.der);
      ASSERT_TRUE(read) << bits << " " << form.type;
      PKeyPtr decoded = DecodePrivateKey(form.type, form.der);
      ASSERT_TRUE(decoded) << bits << " " << form.type;
      // Both paths must give the same key, and the field path must re-encode to the exact bytes of
      // the PEM block.
      EXPECT_EQ(Der(read.get()), Der(decoded.get())) << bits << " " << form.type;
      EXPECT_EQ(Der(read.get()), block[0].bytes) << bits << " " << form.type;
      // A wrong curve name would show here as a different size, for example 384 instead of 521.
      EXPECT_EQ(EVP_PKEY_get_bits(read.get()), bits);
      PKeyPtr parsed = ParsePrivateKey(form.type, form.der);
      ASSERT_TRUE(parsed);
      EXPECT_EQ(Der(parsed.get()), block[0].bytes);
    }
  }
}

TEST(PrivateKeyTest, OtherFormsGoToTheDecoder) {
  auto ec = GeneratePrivateKeyOfType(kECDSA, 256);
  auto rsa = GeneratePrivateKeyOfType(kRSA, 2048);
  auto p224 = GeneratePrivateKeyOfType(kECDSA, 224);
  ASSERT_TRUE(ec && rsa && p224);
  const std::string sec1 = PEMBlocks(ec->pem)[0].bytes;

  // The same key written without its public point.
  EVP_PKEY* no_public = EVP_PKEY_dup(ec->key.get());
  ASSERT_NE(no_public, nullptr);
  // With inclusion of the public key turned off, Der writes the SEC 1 form without its [1] field.
  ASSERT_EQ(EVP_PKEY_set_int_param(no_public, OSSL_PKEY_PARAM_EC_INCLUDE_PUBLIC, 0), 1);
  const std::string without_point = Der(no_public);
  EVP_PKEY_free(no_public);
  // Being shorter confirms that the point really was dropped; otherwise the "no public point" case
  // would test nothing.
  ASSERT_LT(without_point.size(), sec1.size());

  struct Case {
    const char* label;
    const char* type;
    std::string der;
    std::string want;  // the Identity of the key read; empty: none
  } cases[] = {
      {"RSA, PKCS #1", "RSA PRIVATE KEY", PEMBlocks(rsa->pem)[0].bytes, Identity(rsa->key.get())},
      {"RSA, PKCS #8", "PRIVATE KEY", PKCS8(rsa->key.get()), Identity(rsa->key.get())},
      {"a curve not read from its fields", "EC PRIVATE KEY", PEMBlocks(p224->pem)[0].bytes,
       Identity(p224->key.get())},
      {"no public point", "EC PRIVATE KEY", without_point, Identity(ec->key.get())},
      {"SEC 1 under another type", "RSA PRIVATE KEY", sec1, Identity(ec->key.get())},
      {"cut short", "EC PRIVATE KEY", sec1.substr(0, sec1.size() - 1), ""},
      {"empty", "PRIVATE KEY", "", ""},
  };
  for (const Case& c : cases) {
    // Every case here must be refused by the field path, whatever ParsePrivateKey then does.
    EXPECT_FALSE(ReadECPrivateKey(c.type, c.der)) << c.label;
    PKeyPtr parsed = ParsePrivateKey(c.type, c.der);
    // An empty want marks bytes that no form reads: the key cut short and the empty body.
    if (c.want.empty()) {
      EXPECT_FALSE(parsed) << c.label;
      continue;
    }
    ASSERT_TRUE(parsed) << c.label;
    EXPECT_EQ(Identity(parsed.get()), c.want) << c.label;
  }
}

}  // namespace
}  // namespace tlsutil
