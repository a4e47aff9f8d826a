// Generated material checked by parties that did not make it: the openssl
// command-line tool, and a mutual TLS handshake between a client and a server
// that use the certificates as a cluster does.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/process.h"
#include "testing/temp_dir.h"
#include "tlsutil/generate.h"

namespace tlsutil {
namespace {

constexpr std::chrono::hours kValidity(876000);

struct Pair {
  std::string cert, key;
};

struct Cluster {
  std::string ca_cert;
  Pair server, client;
};

Cluster MakeCluster(const std::string& name) {
  Cluster c;
  auto ca_key = GeneratePrivateKeyOfType("ECDSA", 256);
  EXPECT_TRUE(ca_key);
  auto ca = GenerateCA(ca_key->key, kValidity);
  EXPECT_TRUE(ca);
  c.ca_cert = *ca;
  const ExtKeyUsage server[] = {ExtKeyUsage::kServerAuth};
  const ExtKeyUsage client[] = {ExtKeyUsage::kClientAuth};
  auto srv = GenerateCert(ca_key->key, c.ca_cert, kValidity, "server." + name, server);
  auto cli = GenerateCert(ca_key->key, c.ca_cert, kValidity, "client." + name, client);
  EXPECT_TRUE(srv && cli);
  c.server = {srv->cert_pem, srv->key_pem};
  c.client = {cli->cert_pem, cli->key_pem};
  return c;
}

// The lines of `text` without their leading and trailing blanks.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    out.push_back(line);
  }
  return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The line after `label`, where openssl prints an extension's value.
std::string After(const std::vector<std::string>& lines, const std::string& label) {
  auto at = std::find(lines.begin(), lines.end(), label);
  return at != lines.end() && at + 1 != lines.end() ? *(at + 1) : "";
}

class OpenSSLToolTest : public testing::Test {
 protected:
  void SetUp() override {
    if (cvxtest::Shell("openssl version").status != 0) GTEST_SKIP() << "openssl is not installed";
    ASSERT_FALSE(tmp_.path().empty());
    dir_ = tmp_.path();
    cluster_ = MakeCluster("prod");
    Write("ca.pem", cluster_.ca_cert);
    Write("server.pem", cluster_.server.cert);
    Write("server.key", cluster_.server.key);
    Write("client.pem", cluster_.client.cert);
    Write("other-ca.pem", MakeCluster("other").ca_cert);
  }
  void Write(const std::string& name, const std::string& data) {
    std::ofstream(dir_ / name) << data;
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  cvxtest::ProcessResult OpenSSL(const std::string& args) {
    return cvxtest::Shell("cd " + dir_.string() + " && openssl " + args);
  }

  // The SHA-256 digest of the certificate's DER public key, worked out by
  // openssl, written as openssl prints key identifiers (AB:CD:...).
  std::string PublicKeyDigest(const std::string& cert) {
    auto r =
        OpenSSL("x509 -in " + cert +
                " -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst -sha256 -hex");
    std::string hex = r.out.substr(r.out.rfind(' ') + 1);
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size() && std::isxdigit(static_cast<unsigned char>(hex[i]));
         i += 2) {
      if (!out.empty()) out += ':';
      out += static_cast<char>(std::toupper(hex[i]));
      out += static_cast<char>(std::toupper(hex[i + 1]));
    }
    return out;
  }

  cvxtest::TempDir tmp_;
  std::filesystem::path dir_;
  Cluster cluster_;
};

TEST_F(OpenSSLToolTest, VerifiesLeavesAgainstTheCA) {
  struct Case {
    const char* args;
    bool ok;
  } cases[] = {
      {"verify -CAfile ca.pem server.pem client.pem", true},
      {"verify -purpose sslserver -CAfile ca.pem server.pem", true},
      {"verify -purpose sslclient -CAfile ca.pem client.pem", true},
      {"verify -purpose sslserver -CAfile ca.pem client.pem", false},
      {"verify -purpose sslclient -CAfile ca.pem server.pem", false},
      {"verify -CAfile other-ca.pem server.pem", false},
  };
  for (const auto& c : cases) {
    auto r = OpenSSL(c.args);
    EXPECT_EQ(r.status == 0, c.ok) << c.args << "\n" << r.out;
  }
  auto r = OpenSSL("verify -CAfile ca.pem server.pem client.pem");
  EXPECT_EQ(r.out, "server.pem: OK\nclient.pem: OK\n");
}

TEST_F(OpenSSLToolTest, ShowsTheExtensionsOfTheCA) {
  auto r = OpenSSL("x509 -text -noout -in ca.pem");
  ASSERT_EQ(r.status, 0) << r.out;
  auto lines = Lines(r.out);
  for (const char* want : {
           "Version: 3 (0x2)",
           "Signature Algorithm: ecdsa-with-SHA256",
           "Issuer: O = Quorrel, CN = Corvanix CA",
           "Subject: O = Quorrel, CN = Corvanix CA",
           "Public-Key: (256 bit)",
           "NIST CURVE: P-256",
           "X509v3 Key Usage: critical",
           "X509v3 Basic Constraints: critical",
       }) {
    EXPECT_TRUE(Has(lines, want)) << want << "\n" << r.out;
  }
  EXPECT_EQ(After(lines, "X509v3 Key Usage: critical"),
            "Digital Signature, Certificate Sign, CRL Sign");
  EXPECT_EQ(After(lines, "X509v3 Basic Constraints: critical"), "CA:TRUE");
  EXPECT_EQ(r.out.find("Extended Key Usage"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Alternative Name"), std::string::npos) << r.out;

  std::string id = PublicKeyDigest("ca.pem");
  EXPECT_EQ(id.size(), 32u * 3 - 1);
  EXPECT_EQ(After(lines, "X509v3 Subject Key Identifier:"), id);
  EXPECT_EQ(After(lines, "X509v3 Authority Key Identifier:"), id);
}

TEST_F(OpenSSLToolTest, ShowsTheExtensionsOfTheLeaves) {
  std::string ca_id = PublicKeyDigest("ca.pem");
  struct Case {
    const char* file;
    const char* subject;
    const char* usage;
    const char* names;
  } cases[] = {
      {"server.pem", "Subject: CN = server.prod", "TLS Web Server Authentication",
       "DNS:server.prod, DNS:localhost, IP Address:127.0.0.1"},
      {"client.pem", "Subject: CN = client.prod", "TLS Web Client Authentication",
       "DNS:client.prod, DNS:localhost, IP Address:127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = OpenSSL(std::string("x509 -text -noout -in ") + c.file);
    ASSERT_EQ(r.status, 0) << r.out;
    auto lines = Lines(r.out);
    for (const char* want : {c.subject, "Issuer: O = Quorrel, CN = Corvanix CA",
                             "NIST CURVE: P-256", "Signature Algorithm: ecdsa-with-SHA256"}) {
      EXPECT_TRUE(Has(lines, want)) << want << "\n" << r.out;
    }
    EXPECT_EQ(After(lines, "X509v3 Basic Constraints: critical"), "CA:FALSE");
    EXPECT_EQ(After(lines, "X509v3 Key Usage: critical"),
              "Digital Signature, Certificate Sign, CRL Sign");
    EXPECT_EQ(After(lines, "X509v3 Extended Key Usage:"), c.usage);
    EXPECT_EQ(After(lines, "X509v3 Subject Alternative Name:"), c.names);
    EXPECT_EQ(After(lines, "X509v3 Subject Key Identifier:"), PublicKeyDigest(c.file));
    EXPECT_EQ(After(lines, "X509v3 Authority Key Identifier:"), ca_id);
  }
}

TEST_F(OpenSSLToolTest, ValidityAndKeyFile) {
  // Valid for 876000 hours from now: not expired a minute before, expired a
  // minute after.
  const long long seconds = 876000LL * 3600;
  for (const char* file : {"ca.pem", "server.pem"}) {
    EXPECT_EQ(OpenSSL(std::string("x509 -noout -in ") + file + " -checkend " +
                      std::to_string(seconds - 60))
                  .status,
              0)
        << file;
    EXPECT_NE(OpenSSL(std::string("x509 -noout -in ") + file + " -checkend " +
                      std::to_string(seconds + 60))
                  .status,
              0)
        << file;
  }

  auto key = OpenSSL("ec -in server.key -noout -text");
  ASSERT_EQ(key.status, 0) << key.out;
  EXPECT_TRUE(Has(Lines(key.out), "NIST CURVE: P-256")) << key.out;
  EXPECT_EQ(OpenSSL("x509 -in server.pem -noout -pubkey").out,
            OpenSSL("pkey -in server.key -pubout").out);
}

// A mutual TLS handshake through a pair of in-memory connections. Returns
// empty on success, otherwise the reason the named side refused.
std::string Handshake(const std::string& client_ca, const Pair& client,
                      const std::string& server_ca, const Pair& server,
                      const std::string& server_name) {
  auto load = [](SSL_CTX* ctx, const std::string& ca, const Pair& own) {
    BIO* b = BIO_new_mem_buf(ca.data(), static_cast<int>(ca.size()));
    X509* ca_cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca_cert);
    X509_free(ca_cert);
    b = BIO_new_mem_buf(own.cert.data(), static_cast<int>(own.cert.size()));
    X509* cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    b = BIO_new_mem_buf(own.key.data(), static_cast<int>(own.key.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    bool ok = SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
  };
  SSL_CTX* sctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX* cctx = SSL_CTX_new(TLS_client_method());
  std::string result = "unable to load the credentials";
  if (load(sctx, server_ca, server) && load(cctx, client_ca, client)) {
    SSL_CTX_set_verify(sctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    SSL_CTX_set_verify(cctx, SSL_VERIFY_PEER, nullptr);
    SSL* s = SSL_new(sctx);
    SSL* c = SSL_new(cctx);
    SSL_set1_host(c, server_name.c_str());
    BIO *sb = nullptr, *cb = nullptr;
    BIO_new_bio_pair(&sb, 0, &cb, 0);
    SSL_set_bio(s, sb, sb);
    SSL_set_bio(c, cb, cb);
    SSL_set_accept_state(s);
    SSL_set_connect_state(c);
    result = "the handshake did not finish";
    for (int round = 0; round < 50; ++round) {
      int rc = SSL_do_handshake(c), rs = SSL_do_handshake(s);
      if (rc == 1 && rs == 1) {
        result = SSL_get0_peer_certificate(s) != nullptr ? "" : "the client sent no certificate";
        break;
      }
      auto failed = [](SSL* ssl, int r) {
        int e = SSL_get_error(ssl, r);
        return r != 1 && e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE;
      };
      if (failed(c, rc) || failed(s, rs)) {
        long cv = SSL_get_verify_result(c), sv = SSL_get_verify_result(s);
        result = cv != X509_V_OK   ? std::string("client: ") + X509_verify_cert_error_string(cv)
                 : sv != X509_V_OK ? std::string("server: ") + X509_verify_cert_error_string(sv)
                                   : "handshake failed";
        break;
      }
    }
    SSL_free(c);
    SSL_free(s);
  }
  SSL_CTX_free(cctx);
  SSL_CTX_free(sctx);
  ERR_clear_error();
  return result;
}

TEST(MutualTLSTest, CertificatesAuthenticateBothSides) {
  Cluster prod = MakeCluster("prod");
  Cluster other = MakeCluster("other");
  struct Case {
    const char* label;
    const Pair& client;
    const Pair& server;
    const char* server_name;
    std::string want;
  } cases[] = {
      {"cluster credentials", prod.client, prod.server, "server.prod", ""},
      {"server reached as localhost", prod.client, prod.server, "localhost", ""},
      {"wrong server name", prod.client, prod.server, "server.other", "client: hostname mismatch"},
      {"client certificate as server", prod.client, prod.client, "client.prod",
       "client: unsuitable certificate purpose"},
      {"client of another cluster", other.client, prod.server, "server.prod",
       "server: unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Handshake(prod.ca_cert, c.client, prod.ca_cert, c.server, c.server_name), c.want)
        << c.label;
  }
}

}  // namespace
}  // namespace tlsutil
