// The OpenSSL functions the tool relies on, in a process initialised as the
// tool initialises it: without the library's legacy cipher-name table. This
// file is a test program of its own, so that nothing touches OpenSSL first.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "template/lib/library.h"
#include "template/template.h"
#include "tlsutil/generate.h"
#include "tlsutil/openssl_init.h"

namespace tlsutil {
namespace {

std::string Exec(const std::string& text) {
  tmpl::Template t("t");
  t.Funcs(tmpl::lib::DefaultFuncs());
  auto parsed = t.Parse(text);
  if (!parsed) return parsed.error().message();
  bool data = false;
  auto out = t.ExecuteToString(reflect::ValueOf(data));
  return out ? *out : out.error().message();
}

TEST(InitOpenSSLTest, CiphersAndKeysWorkWithoutTheLegacyNameTable) {
  InitOpenSSL();
  // The process is in the state the tool runs in: names are not in the
  // legacy table, while the providers still serve the same ciphers.
  EXPECT_EQ(EVP_get_cipherbyname("AES-256-CBC"), nullptr);
  EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  EXPECT_NE(fetched, nullptr);
  EVP_CIPHER_free(fetched);

  EXPECT_EQ(Exec(R"({{ encryptAES "secret" "plain text" | decryptAES "secret" }})"), "plain text");
  EXPECT_EQ(Exec(R"({{ derivePassword 1 "long" "password" "user" "example.com" }})"),
            "ZedaFaxcZaso9*");
  for (const char* type : {"ecdsa", "ed25519"}) {
    EXPECT_TRUE(Exec(std::string("{{ genPrivateKey \"") + type + "\" }}").starts_with("-----BEGIN"))
        << type;
  }
  EXPECT_TRUE(
      Exec(R"({{ $ca := genCA "ca" 1 }}{{ (genSignedCert "srv" (list) (list) 1 $ca).Cert }})")
          .starts_with("-----BEGIN CERTIFICATE-----"));

  auto key = GeneratePrivateKeyOfType(kECDSA, 256);
  ASSERT_TRUE(key) << key.error().message();
  auto ca = GenerateCA(key->key, std::chrono::hours(24));
  ASSERT_TRUE(ca) << ca.error().message();
  EXPECT_TRUE(ca->starts_with("-----BEGIN CERTIFICATE-----"));
}

}  // namespace
}  // namespace tlsutil
