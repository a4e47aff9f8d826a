// The TLS library context: a TLS context made in it offers what one made in
// the default context offers, and the key types a certificate can carry
// decode in it.
#include "tlsutil/tls_library.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tlsutil/configurator.h"

namespace tlsutil {
namespace {

// The fields of a ClientHello that do not change from one connection to the
// next: the cipher suites, and each extension by type, the key shares by
// group and size only (the keys and the random bytes are new each time).
struct Hello {
  std::string suites;
  std::map<int, std::string> extensions;
};

std::uint32_t Number(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t n = 0;
  for (int i = 0; i < bytes; ++i) n = (n << 8) | static_cast<unsigned char>(s.at(at + i));
  return n;
}

// The ClientHello a client of `ctx` writes first, read from its one record.
Hello FirstHello(SSL_CTX* ctx) {
  SSL* ssl = SSL_new(ctx);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  SSL_set_tlsext_host_name(ssl, "server.c");
  static constexpr unsigned char kALPN[] = {2, 'h', '2'};
  SSL_set_alpn_protos(ssl, kALPN, sizeof kALPN);
  EXPECT_EQ(SSL_connect(ssl), -1);  // waits for the server
  char* data = nullptr;
  const long len = BIO_get_mem_data(out, &data);
  const std::string record(data, static_cast<std::size_t>(len));
  SSL_free(ssl);

  Hello h;
  // record header (5), handshake header (4), version (2), random (32)
  std::size_t at = 5 + 4 + 2 + 32;
  at += 1 + Number(record, at, 1);  // session id
  const std::uint32_t suites = Number(record, at, 2);
  h.suites = record.substr(at + 2, suites);
  at += 2 + suites;
  at += 1 + Number(record, at, 1);  // compression methods
  const std::size_t end = at + 2 + Number(record, at, 2);
  for (at += 2; at + 4 <= end;) {
    const int type = static_cast<int>(Number(record, at, 2));
    const std::uint32_t size = Number(record, at + 2, 2);
    std::string body = record.substr(at + 4, size);
    if (type == 51) {  // key_share: group and key size of each share
      std::string shares;
      for (std::size_t i = 2; i + 4 <= body.size(); i += 4 + Number(body, i + 2, 2)) {
        shares += body.substr(i, 4);
      }
      body = shares;
    }
    h.extensions[type] = body;
    at += 4 + size;
  }
  EXPECT_EQ(at, record.size());
  return h;
}

TEST(TLSLibraryContextTest, OffersWhatTheDefaultContextOffers) {
  OSSL_LIB_CTX* libctx = TLSLibraryContext();
  ASSERT_NE(libctx, nullptr);
  for (int max : {0, TLS1_2_VERSION}) {
    SSL_CTX* ours = SSL_CTX_new_ex(libctx, nullptr, TLS_client_method());
    SSL_CTX* theirs = SSL_CTX_new(TLS_client_method());
    ASSERT_TRUE(ours && theirs);
    SSL_CTX_set_max_proto_version(ours, max);
    SSL_CTX_set_max_proto_version(theirs, max);
    const Hello mine = FirstHello(ours), reference = FirstHello(theirs);
    EXPECT_FALSE(mine.suites.empty());
    EXPECT_EQ(mine.suites, reference.suites) << max;
    EXPECT_EQ(mine.extensions, reference.extensions) << max;
    EXPECT_TRUE(mine.extensions.contains(10) && mine.extensions.contains(13)) << max;
    SSL_CTX_free(ours);
    SSL_CTX_free(theirs);
  }
}

// A self-signed certificate of `key`, and the key, in PEM.
std::pair<std::string, std::string> SelfSigned(EVP_PKEY* key, const EVP_MD* md) {
  X509* cert = X509_new();
  X509_set_version(cert, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("c"),
                             -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  EXPECT_GT(X509_sign(cert, key, md), 0);
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(out, &data);
  std::string cert_pem(data, static_cast<std::size_t>(len));
  (void)BIO_reset(out);
  PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  len = BIO_get_mem_data(out, &data);
  std::string key_pem(data, static_cast<std::size_t>(len));
  BIO_free(out);
  X509_free(cert);
  return {cert_pem, key_pem};
}

TEST(TLSLibraryContextTest, DecodesTheKeyTypesOfCertificates) {
  struct Case {
    const char* label;
    EVP_PKEY* key;
    const EVP_MD* md;
  } cases[] = {
      {"RSA", EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)), EVP_sha256()},
      {"EC P-384", EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"), EVP_sha384()},
      {"Ed25519", EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.key, nullptr) << c.label;
    const auto [cert, key] = SelfSigned(c.key, c.md);
    // The certificate's public key and the private key, both decoded in the
    // TLS context, match; the certificate's signature verifies there, and
    // the key signs what its certificate's key verifies, as a handshake
    // has them do.
    auto pair = X509KeyPair(cert, key);
    EXPECT_TRUE(pair) << c.label << ": " << (pair ? "" : pair.error().message());
    auto configurator = Configurator::NewConfigurator(cert, key, {cert});
    ASSERT_TRUE(configurator) << c.label;
    const Settings settings = configurator->ClientConfig("c");
    ASSERT_TRUE(settings.parsed && settings.parsed->key && settings.parsed->chain.size() == 1);
    X509* leaf = settings.parsed->chain[0];
    EXPECT_EQ(X509_verify(leaf, X509_get0_pubkey(leaf)), 1) << c.label;

    const char* digest = c.md ? EVP_MD_get0_name(c.md) : nullptr;
    const unsigned char message[] = "client certificate verify";
    unsigned char signature[512];
    std::size_t size = sizeof signature;
    EVP_MD_CTX* sign = EVP_MD_CTX_new();
    EXPECT_EQ(EVP_DigestSignInit_ex(sign, nullptr, digest, TLSLibraryContext(), nullptr,
                                    settings.parsed->key, nullptr),
              1)
        << c.label;
    EXPECT_EQ(EVP_DigestSign(sign, signature, &size, message, sizeof message), 1) << c.label;
    EVP_MD_CTX* verify = EVP_MD_CTX_new();
    EXPECT_EQ(EVP_DigestVerifyInit_ex(verify, nullptr, digest, TLSLibraryContext(), nullptr,
                                      X509_get0_pubkey(leaf), nullptr),
              1)
        << c.label;
    EXPECT_EQ(EVP_DigestVerify(verify, signature, size, message, sizeof message), 1) << c.label;
    EVP_MD_CTX_free(sign);
    EVP_MD_CTX_free(verify);
    EVP_PKEY_free(c.key);
  }
}

// Runs the handshake of `client` and `server` to its end through a pair of
// memory BIOs, then sends a record each way; true when all of it succeeds.
bool Converse(SSL* client, SSL* server) {
  BIO *to_server = nullptr, *to_client = nullptr;
  if (BIO_new_bio_pair(&to_server, 0, &to_client, 0) != 1) return false;
  SSL_set_bio(client, to_server, to_server);
  SSL_set_bio(server, to_client, to_client);
  SSL_set_connect_state(client);
  SSL_set_accept_state(server);
  bool client_done = false, server_done = false;
  for (int i = 0; i < 100 && !(client_done && server_done); ++i) {
    if (!client_done) {
      const int r = SSL_do_handshake(client);
      if (r == 1) client_done = true;
      if (r <= 0 && SSL_get_error(client, r) != SSL_ERROR_WANT_READ) return false;
    }
    if (!server_done) {
      const int r = SSL_do_handshake(server);
      if (r == 1) server_done = true;
      if (r <= 0 && SSL_get_error(server, r) != SSL_ERROR_WANT_READ) return false;
    }
  }
  char buf[8] = {};
  return client_done && server_done && SSL_write(client, "ping", 4) == 4 &&
         SSL_read(server, buf, sizeof buf) == 4 && SSL_write(server, "pong", 4) == 4 &&
         SSL_read(client, buf, sizeof buf) == 4 && std::string(buf, 4) == "pong";
}

// Every cipher suite and group a client in the TLS library context offers
// completes a mutual handshake with a server of the default context, for
// each key type of certificate: each algorithm the client offers is one it
// has.
TEST(TLSLibraryContextTest, CompletesEveryHandshakeItOffers) {
  struct KeyCase {
    const char* label;
    EVP_PKEY* key;
    const EVP_MD* md;
    int auth;  // the TLS 1.2 authentication of its suites
  } keys[] = {
      {"EC P-256", EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_sha256(),
       NID_auth_ecdsa},
      {"RSA", EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)), EVP_sha256(),
       NID_auth_rsa},
      {"Ed25519", EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), nullptr, NID_auth_ecdsa},
  };
  const char* const groups[] = {"X25519", "P-256", "X448", "P-384", "P-521", "ffdhe2048"};
  for (const KeyCase& k : keys) {
    ASSERT_NE(k.key, nullptr) << k.label;
    const auto [cert, key] = SelfSigned(k.key, k.md);
    auto configurator = Configurator::NewConfigurator(cert, key, {cert});
    ASSERT_TRUE(configurator) << k.label;
    const Settings settings = configurator->ClientConfig("c");
    const ParsedMaterial& m = *settings.parsed;

    SSL_CTX* client_ctx = SSL_CTX_new_ex(TLSLibraryContext(), nullptr, TLS_client_method());
    X509_STORE_add_cert(SSL_CTX_get_cert_store(client_ctx), m.roots[0]);
    SSL_CTX_set_verify(client_ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_use_certificate(client_ctx, m.chain[0]);
    SSL_CTX_use_PrivateKey(client_ctx, m.key);
    SSL_CTX* server_ctx = SSL_CTX_new(TLS_server_method());
    X509_STORE_add_cert(SSL_CTX_get_cert_store(server_ctx), m.roots[0]);
    SSL_CTX_set_verify(server_ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    SSL_CTX_use_certificate(server_ctx, m.chain[0]);
    SSL_CTX_use_PrivateKey(server_ctx, k.key);
    SSL_CTX_set_dh_auto(server_ctx, 1);

    // (suite, group): a TLS 1.2 suite names its key exchange; a TLS 1.3
    // suite is tried with the first group, every group with the first suite.
    std::vector<std::pair<std::string, std::string>> runs;
    const STACK_OF(SSL_CIPHER)* offered = SSL_CTX_get_ciphers(client_ctx);
    for (int i = 0; i < sk_SSL_CIPHER_num(offered); ++i) {
      const SSL_CIPHER* c = sk_SSL_CIPHER_value(offered, i);
      const int kx = SSL_CIPHER_get_kx_nid(c), auth = SSL_CIPHER_get_auth_nid(c);
      if (kx == NID_kx_any) {  // a TLS 1.3 suite
        runs.emplace_back(SSL_CIPHER_get_name(c), groups[0]);
      } else if (auth == k.auth && (kx == NID_kx_ecdhe || kx == NID_kx_dhe || kx == NID_kx_rsa) &&
                 (k.auth == NID_auth_rsa || std::string(k.label) != "Ed25519" ||
                  kx == NID_kx_ecdhe)) {
        runs.emplace_back(SSL_CIPHER_get_name(c), "");
      }
    }
    for (const char* group : groups) runs.emplace_back("TLS_AES_128_GCM_SHA256", group);
    ASSERT_GT(runs.size(), 6U) << k.label;

    for (const auto& [suite, group] : runs) {
      SSL* client = SSL_new(client_ctx);
      SSL* server = SSL_new(server_ctx);
      if (group.empty()) {
        SSL_set_max_proto_version(server, TLS1_2_VERSION);
        SSL_set_cipher_list(server, suite.c_str());
      } else {
        SSL_set_ciphersuites(server, suite.c_str());
        SSL_set1_groups_list(server, group.c_str());
      }
      EXPECT_TRUE(Converse(client, server)) << k.label << " " << suite << " " << group;
      const SSL_CIPHER* agreed = SSL_get_current_cipher(client);
      EXPECT_EQ(agreed ? SSL_CIPHER_get_name(agreed) : "", suite) << k.label;
      SSL_free(client);
      SSL_free(server);
    }
    SSL_CTX_free(client_ctx);
    SSL_CTX_free(server_ctx);
    EVP_PKEY_free(k.key);
  }
}

}  // namespace
}  // namespace tlsutil
