#include "tlsutil/configurator.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tlsutil/generate.h"

namespace tlsutil {
namespace {

struct Material {
  std::string ca, cert, key, other_cert, other_key;
};

// A CA and two client certificates signed by it.
Material Generate() {
  Material m;
  auto ca_key = GeneratePrivateKeyOfType(kECDSA, 256);
  EXPECT_TRUE(ca_key);
  auto ca = GenerateCA(ca_key->key, std::chrono::hours(1));
  EXPECT_TRUE(ca);
  m.ca = *ca;
  const ExtKeyUsage usage[] = {ExtKeyUsage::kClientAuth};
  auto one = GenerateCert(ca_key->key, m.ca, std::chrono::hours(1), "client.prod", usage);
  auto two = GenerateCert(ca_key->key, m.ca, std::chrono::hours(1), "client.other", usage);
  EXPECT_TRUE(one && two);
  m.cert = one->cert_pem;
  m.key = one->key_pem;
  m.other_cert = two->cert_pem;
  m.other_key = two->key_pem;
  return m;
}

TEST(ConfiguratorTest, BuildsMutualTLSSettings) {
  Material m = Generate();
  auto c = Configurator::NewConfigurator(m.cert, m.key, {m.ca});
  ASSERT_TRUE(c) << c.error().message();

  Settings client = c->ClientConfig("server.prod");
  EXPECT_EQ(client.server_name, "server.prod");
  EXPECT_TRUE(client.require_client_cert);
  EXPECT_EQ(client.cert_chain, m.cert);
  EXPECT_EQ(client.roots, m.ca);
  ASSERT_TRUE(client.parsed && client.parsed->key);
  EXPECT_EQ(client.private_key, "");

  Settings server = c->ServerConfig();
  EXPECT_EQ(server.server_name, "");
  EXPECT_NE(server.private_key.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  auto pair = X509KeyPair(server.cert_chain, server.private_key);
  EXPECT_TRUE(pair) << pair.error().message();
  EXPECT_EQ(server.roots, m.ca);
  EXPECT_TRUE(server.require_client_cert);

  // Settings taken before an update keep their material; later ones change.
  ASSERT_TRUE(c->Update(m.other_cert, m.other_key, {m.ca}));
  EXPECT_EQ(client.cert_chain, m.cert);
  EXPECT_EQ(c->ClientConfig("server.prod").cert_chain, m.other_cert);
}

TEST(ConfiguratorTest, RefusesUnusableMaterialAndKeepsThePrevious) {
  Material m = Generate();
  struct Case {
    const char* label;
    std::string cert, key;
    std::vector<std::string> cas;
    std::string want;
  };
  const Case cases[] = {
      {"key of another certificate",
       m.cert,
       m.other_key,
       {m.ca},
       "tls: private key does not match public key"},
      {"inputs switched",
       m.key,
       m.cert,
       {m.ca},
       "tls: failed to find certificate PEM data in certificate input, but did find a private "
       "key; PEM inputs may have been switched"},
      {"no certificate",
       "",
       m.key,
       {m.ca},
       "tls: failed to find any PEM data in certificate input"},
      {"no key", m.cert, "", {m.ca}, "tls: failed to find any PEM data in key input"},
      {"certificate as key",
       m.cert,
       m.cert,
       {m.ca},
       "tls: found a certificate rather than a key in the PEM for the private key"},
      {"CA entry without a certificate",
       m.cert,
       m.key,
       {"ca-one", "not pem"},
       "could not append ca certificate [ca-one not pem]"},
      {"no CA", m.cert, m.key, {}, "no valid ca certificates found"},
  };
  auto c = Configurator::NewConfigurator(m.cert, m.key, {m.ca});
  ASSERT_TRUE(c);
  for (const Case& tc : cases) {
    auto updated = c->Update(tc.cert, tc.key, tc.cas);
    ASSERT_FALSE(updated) << tc.label;
    EXPECT_EQ(updated.error().message(), tc.want) << tc.label;
    EXPECT_EQ(c->ClientConfig("x").cert_chain, m.cert) << tc.label;

    auto fresh = Configurator::NewConfigurator(tc.cert, tc.key, tc.cas);
    ASSERT_FALSE(fresh) << tc.label;
    EXPECT_EQ(fresh.error().message(), tc.want) << tc.label;
  }
}

TEST(ConfiguratorTest, AcceptsEveryPrivateKeyForm) {
  // RSA keys come as PKCS #1 ("RSA PRIVATE KEY"), EC keys as SEC 1; the
  // settings always carry PKCS #8.
  for (KeyType type : {kRSA, kECDSA}) {
    auto key = GeneratePrivateKeyOfType(type, type == kRSA ? 2048 : 384);
    ASSERT_TRUE(key);
    auto ca = GenerateCA(key->key, std::chrono::hours(1));
    ASSERT_TRUE(ca);
    auto pair = X509KeyPair(*ca, key->pem);
    ASSERT_TRUE(pair) << type << ": " << pair.error().message();
    EXPECT_EQ(pair->private_key.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u) << type;
    auto again = X509KeyPair(*ca, pair->private_key);
    EXPECT_TRUE(again) << type;
    // A block whose type names another form is still read.
    std::string relabelled = pair->private_key;
    const std::string label = type == kRSA ? "EC PRIVATE KEY" : "RSA PRIVATE KEY";
    relabelled.replace(relabelled.find("PRIVATE KEY"), 11, label);
    relabelled.replace(relabelled.rfind("PRIVATE KEY"), 11, label);
    auto relabelled_pair = X509KeyPair(*ca, relabelled);
    EXPECT_TRUE(relabelled_pair) << type << ": " << relabelled;
  }
}

}  // namespace
}  // namespace tlsutil
