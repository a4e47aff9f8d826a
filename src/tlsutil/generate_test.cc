// Keys and certificates checked field by field through the X.509 library.
#include "tlsutil/generate.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <string>
#include <vector>

namespace tlsutil {
namespace {

using std::chrono::hours;
constexpr hours kValidity(876000);

std::string Text(const base::Result<std::string>& r) {
  return r ? *r : "error: " + r.error().message();
}

Certificate Parse(const std::string& pem) {
  auto c = ParseCert(pem);
  EXPECT_TRUE(c) << base::ErrorText(c);
  return c ? *c : Certificate();
}

PrivateKey ReadKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return PrivateKey(key);
}

std::string Oneline(const X509_NAME* name) {
  char buf[256];
  return X509_NAME_oneline(name, buf, sizeof buf);
}

std::string Octets(const ASN1_OCTET_STRING* s) {
  return s ? std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                         ASN1_STRING_length(s))
           : "";
}

// SHA-256 of the DER SubjectPublicKeyInfo.
std::string KeyDigest(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  int len = i2d_PUBKEY(key, &der);
  unsigned char md[32];
  unsigned int md_len = 0;
  EVP_Digest(der, len, md, &md_len, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  return std::string(reinterpret_cast<char*>(md), md_len);
}

bool Critical(X509* x, int nid) {
  int at = X509_get_ext_by_NID(x, nid, -1);
  return at >= 0 && X509_EXTENSION_get_critical(X509_get_ext(x, at)) == 1;
}

long long ValiditySeconds(X509* x) {
  int days = 0, secs = 0;
  ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(x), X509_get0_notAfter(x));
  return days * 86400LL + secs;
}

std::vector<std::string> AltNames(X509* x) {
  std::vector<std::string> out;
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    int type;
    auto* value = static_cast<ASN1_STRING*>(GENERAL_NAME_get0_value(n, &type));
    std::string bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                      ASN1_STRING_length(value));
    if (type == GEN_DNS) out.push_back("DNS:" + bytes);
    if (type == GEN_IPADD && bytes.size() == 4) {
      out.push_back("IP:" + std::to_string(static_cast<unsigned char>(bytes[0])) + "." +
                    std::to_string(static_cast<unsigned char>(bytes[1])) + "." +
                    std::to_string(static_cast<unsigned char>(bytes[2])) + "." +
                    std::to_string(static_cast<unsigned char>(bytes[3])));
    }
  }
  GENERAL_NAMES_free(names);
  return out;
}

std::vector<int> ExtKeyUsageNids(X509* x) {
  std::vector<int> out;
  auto* eku =
      static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr));
  for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i)
    out.push_back(OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, i)));
  sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);
  return out;
}

TEST(GeneratePrivateKeyOfTypeTest, KeysOfEveryTypeAndSize) {
  struct Case {
    const char* type;
    int bits;
    const char* algorithm;
    int key_bits;
    const char* pem_type;
  } cases[] = {
      {"ECDSA", 224, "EC", 224, "EC PRIVATE KEY"},   {"ECDSA", 256, "EC", 256, "EC PRIVATE KEY"},
      {"ECDSA", 384, "EC", 384, "EC PRIVATE KEY"},   {"ECDSA", 521, "EC", 521, "EC PRIVATE KEY"},
      {"RSA", 2048, "RSA", 2048, "RSA PRIVATE KEY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.bits));
    auto k = GeneratePrivateKeyOfType(c.type, c.bits);
    ASSERT_TRUE(k) << base::ErrorText(k);
    EXPECT_TRUE(EVP_PKEY_is_a(k->key.get(), c.algorithm));
    EXPECT_EQ(EVP_PKEY_get_bits(k->key.get()), c.key_bits);
    EXPECT_TRUE(k->pem.starts_with(std::string("-----BEGIN ") + c.pem_type + "-----\n")) << k->pem;
    EXPECT_TRUE(k->pem.ends_with(std::string("-----END ") + c.pem_type + "-----\n")) << k->pem;
    PrivateKey back = ReadKey(k->pem);
    ASSERT_TRUE(back);
    EXPECT_EQ(EVP_PKEY_eq(back.get(), k->key.get()), 1) << "the PEM holds the same key";
  }
}

TEST(GeneratePrivateKeyOfTypeTest, Refusals) {
  struct Case {
    const char* type;
    int bits;
    std::string want;
  } cases[] = {
      {"ECDSA", 512, "error generating EC private key: invalid key bits 512"},
      {"ECDSA", 0, "error generating EC private key: invalid key bits 0"},
      {"ecdsa", 256, "unsupported private key type \"ecdsa\""},
      {"Ed25519", 256, "unsupported private key type \"Ed25519\""},
      {"", 256, "unsupported private key type \"\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base::ErrorText(GeneratePrivateKeyOfType(c.type, c.bits)), c.want);

  auto tiny = GeneratePrivateKeyOfType("RSA", 256);
  ASSERT_FALSE(tiny);
  EXPECT_TRUE(tiny.error().message().starts_with("unable to generate private key: "))
      << tiny.error().message();
  EXPECT_GT(tiny.error().message().size(), std::string("unable to generate private key: ").size());
}

TEST(GenerateCATest, ContentsForEachKeyType) {
  struct Case {
    const char* type;
    int bits;
    int signature_nid;
  } cases[] = {
      {"ECDSA", 256, NID_ecdsa_with_SHA256},
      {"ECDSA", 384, NID_ecdsa_with_SHA384},
      {"RSA", 2048, NID_sha256WithRSAEncryption},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.bits));
    auto key = GeneratePrivateKeyOfType(c.type, c.bits);
    ASSERT_TRUE(key);
    time_t before = time(nullptr);
    auto pem = GenerateCA(key->key, kValidity);
    time_t after = time(nullptr);
    ASSERT_TRUE(pem) << base::ErrorText(pem);
    Certificate ca = Parse(*pem);
    X509* x = ca.get();
    ASSERT_NE(x, nullptr);

    EXPECT_EQ(X509_get_version(x), X509_VERSION_3);
    EXPECT_EQ(Oneline(X509_get_subject_name(x)), "/O=Quorrel/CN=Corvanix CA");
    EXPECT_EQ(Oneline(X509_get_issuer_name(x)), "/O=Quorrel/CN=Corvanix CA");
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notBefore(x), before) >= 0 &&
                  ASN1_TIME_cmp_time_t(X509_get0_notBefore(x), after) <= 0,
              true)
        << "not before is the moment of generation";
    EXPECT_EQ(ValiditySeconds(x), 876000LL * 3600);
    EXPECT_TRUE(X509_get_extension_flags(x) & EXFLAG_CA);
    EXPECT_EQ(X509_get_pathlen(x), -1) << "no path length limit";
    EXPECT_TRUE(Critical(x, NID_basic_constraints));
    EXPECT_EQ(X509_get_key_usage(x),
              uint32_t{KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN | KU_CRL_SIGN});
    EXPECT_TRUE(Critical(x, NID_key_usage));
    EXPECT_EQ(X509_get_ext_by_NID(x, NID_ext_key_usage, -1), -1) << "no extended key usage";
    EXPECT_EQ(X509_get_ext_by_NID(x, NID_subject_alt_name, -1), -1);
    EXPECT_EQ(Octets(X509_get0_subject_key_id(x)), KeyDigest(key->key.get()));
    EXPECT_EQ(Octets(X509_get0_authority_key_id(x)), Octets(X509_get0_subject_key_id(x)));
    EXPECT_EQ(X509_get_signature_nid(x), c.signature_nid);
    EXPECT_EQ(X509_verify(x, key->key.get()), 1) << "signed with its own key";
  }
}

TEST(GenerateCATest, SerialNumbersAreRandom128BitValues) {
  auto key = GeneratePrivateKeyOfType("ECDSA", 256);
  ASSERT_TRUE(key);
  std::vector<std::string> serials;
  for (int i = 0; i < 2; ++i) {
    Certificate ca = Parse(Text(GenerateCA(key->key, hours(1))));
    ASSERT_TRUE(ca);
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(ca.get()), nullptr);
    EXPECT_FALSE(BN_is_negative(bn));
    EXPECT_LE(BN_num_bits(bn), 128);
    char* hex = BN_bn2hex(bn);
    serials.push_back(hex);
    OPENSSL_free(hex);
    BN_free(bn);
  }
  EXPECT_NE(serials[0], serials[1]);
}

TEST(GenerateCATest, KeysOtherThanRsaAndEcdsaAreRefused) {
  EVP_PKEY* raw = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "ED25519", nullptr);
  ASSERT_EQ(EVP_PKEY_keygen_init(ctx), 1);
  ASSERT_EQ(EVP_PKEY_generate(ctx, &raw), 1);
  EVP_PKEY_CTX_free(ctx);
  EXPECT_EQ(base::ErrorText(GenerateCA(PrivateKey(raw), hours(1))),
            "unable to generate subject key ID: invalid key type ED25519");
  EXPECT_EQ(base::ErrorText(GenerateCA(PrivateKey(), hours(1))),
            "unable to generate subject key ID: invalid key type <nil>");
}

TEST(GenerateCertTest, LeafContentsWhateverTheCaKey) {
  struct Case {
    const char* type;
    int bits;
    int signature_nid;
  } cases[] = {
      {"ECDSA", 256, NID_ecdsa_with_SHA256},
      {"ECDSA", 384, NID_ecdsa_with_SHA384},
      {"RSA", 2048, NID_sha256WithRSAEncryption},
  };
  const ExtKeyUsage server[] = {ExtKeyUsage::kServerAuth};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.bits));
    auto ca_key = GeneratePrivateKeyOfType(c.type, c.bits);
    ASSERT_TRUE(ca_key);
    std::string ca_pem = Text(GenerateCA(ca_key->key, kValidity));
    Certificate ca = Parse(ca_pem);
    auto leaf = GenerateCert(ca_key->key, ca_pem, kValidity, "server.prod", server);
    ASSERT_TRUE(leaf) << base::ErrorText(leaf);
    Certificate cert = Parse(leaf->cert_pem);
    X509* x = cert.get();
    ASSERT_NE(x, nullptr);

    EXPECT_EQ(Oneline(X509_get_subject_name(x)), "/CN=server.prod");
    EXPECT_EQ(Oneline(X509_get_issuer_name(x)), "/O=Quorrel/CN=Corvanix CA");
    EXPECT_EQ(ValiditySeconds(x), 876000LL * 3600);
    EXPECT_GE(X509_get_ext_by_NID(x, NID_basic_constraints, -1), 0) << "basic constraints present";
    EXPECT_FALSE(X509_get_extension_flags(x) & EXFLAG_CA);
    EXPECT_TRUE(Critical(x, NID_basic_constraints));
    EXPECT_EQ(X509_get_key_usage(x),
              uint32_t{KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN | KU_CRL_SIGN});
    EXPECT_EQ(ExtKeyUsageNids(x), std::vector<int>{NID_server_auth});
    EXPECT_EQ(AltNames(x),
              (std::vector<std::string>{"DNS:server.prod", "DNS:localhost", "IP:127.0.0.1"}));
    EXPECT_EQ(Octets(X509_get0_subject_key_id(x)), KeyDigest(X509_get0_pubkey(x)));
    EXPECT_EQ(Octets(X509_get0_authority_key_id(x)), Octets(X509_get0_subject_key_id(ca.get())));
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(x), X509_get0_serialNumber(ca.get())), 0);

    EVP_PKEY* pub = X509_get0_pubkey(x);
    EXPECT_TRUE(EVP_PKEY_is_a(pub, "EC"));
    EXPECT_EQ(EVP_PKEY_get_bits(pub), 256) << "leaves are P-256";
    EXPECT_TRUE(leaf->key_pem.starts_with("-----BEGIN EC PRIVATE KEY-----\n"));
    PrivateKey leaf_key = ReadKey(leaf->key_pem);
    EXPECT_EQ(X509_check_private_key(x, leaf_key.get()), 1)
        << "the returned key belongs to the certificate";
    EXPECT_EQ(X509_get_signature_nid(x), c.signature_nid);
    EXPECT_EQ(X509_verify(x, X509_get0_pubkey(ca.get())), 1) << "signed by the CA";
  }
}

TEST(GenerateCertTest, ExtendedKeyUsagesAsGiven) {
  auto ca_key = GeneratePrivateKeyOfType("ECDSA", 256);
  ASSERT_TRUE(ca_key);
  std::string ca_pem = Text(GenerateCA(ca_key->key, hours(1)));
  struct Case {
    std::vector<ExtKeyUsage> usages;
    std::vector<int> want;
  } cases[] = {
      {{}, {}},
      {{ExtKeyUsage::kClientAuth}, {NID_client_auth}},
      {{ExtKeyUsage::kClientAuth, ExtKeyUsage::kServerAuth}, {NID_client_auth, NID_server_auth}},
  };
  for (const auto& c : cases) {
    auto leaf = GenerateCert(ca_key->key, ca_pem, hours(1), "client.prod", c.usages);
    ASSERT_TRUE(leaf) << base::ErrorText(leaf);
    Certificate cert = Parse(leaf->cert_pem);
    EXPECT_EQ(ExtKeyUsageNids(cert.get()), c.want);
    EXPECT_EQ(X509_get_ext_by_NID(cert.get(), NID_ext_key_usage, -1) >= 0, !c.want.empty());
  }
}

TEST(GenerateCertTest, Refusals) {
  auto ca_key = GeneratePrivateKeyOfType("ECDSA", 256);
  auto other_key = GeneratePrivateKeyOfType("ECDSA", 256);
  ASSERT_TRUE(ca_key && other_key);
  std::string ca_pem = Text(GenerateCA(ca_key->key, hours(1)));
  struct Case {
    const char* label;
    PrivateKey key;
    std::string ca_pem;
    std::string name;
    std::string want;
  } cases[] = {
      {"a key as the CA", ca_key->key, ca_key->pem, "server.prod",
       "unable to parse CA certificate: invalid certificate"},
      {"no PEM at all", ca_key->key, "garbage", "server.prod",
       "unable to parse CA certificate: unable to decode certificate"},
      {"another CA key", other_key->key, ca_pem, "server.prod",
       "unable to create certificate: the CA key does not match the CA certificate"},
      {"non-ASCII name", ca_key->key, ca_pem, "s\xc3\xa9rver",
       "unable to create certificate: \"s\xc3\xa9rver\" cannot be encoded as an IA5String"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::ErrorText(GenerateCert(c.key, c.ca_pem, hours(1), c.name, {})), c.want)
        << c.label;
  }
}

TEST(ParseCertTest, Blocks) {
  auto key = GeneratePrivateKeyOfType("ECDSA", 256);
  ASSERT_TRUE(key);
  std::string ca_pem = Text(GenerateCA(key->key, hours(1)));

  // The certificate's DER with two bytes after it, as a PEM block.
  Certificate ca = Parse(ca_pem);
  unsigned char* der = nullptr;
  int len = i2d_X509(ca.get(), &der);
  std::string trailing(reinterpret_cast<char*>(der), len);
  OPENSSL_free(der);
  trailing += std::string(2, '\0');
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio(bio, "CERTIFICATE", "", reinterpret_cast<const unsigned char*>(trailing.data()),
                static_cast<long>(trailing.size()));
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string trailing_pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);

  struct Case {
    const char* label;
    std::string pem;
    std::string want;  // empty: parses
  } cases[] = {
      {"certificate", ca_pem, ""},
      {"text before the block", "subject=Corvanix CA\n" + ca_pem, ""},
      {"the first of two blocks", ca_pem + key->pem, ""},
      {"empty", "", "unable to decode certificate"},
      {"no PEM", "MIIB", "unable to decode certificate"},
      {"a private key", key->pem, "invalid certificate"},
      {"a key before the certificate", key->pem + ca_pem, "invalid certificate"},
      {"trailing data", trailing_pem, "trailing data after the certificate"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::ErrorText(ParseCert(c.pem)), c.want) << c.label;
  }

  auto junk = ParseCert("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  ASSERT_FALSE(junk);
  EXPECT_FALSE(junk.error().message().empty());
}

}  // namespace
}  // namespace tlsutil
