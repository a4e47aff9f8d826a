#include "tls/certificate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testing/temp_dir.h"
#include "tlsutil/generate.h"

namespace tls {
namespace {

struct Pair {
  std::string cert, key;
};

// A CA and two leaves it signed: `a` and `b` have keys of their own.
struct Material {
  std::string ca;
  Pair a, b;

  Material() {
    using std::chrono::hours;
    auto ca_key = tlsutil::GeneratePrivateKeyOfType(tlsutil::kECDSA, 256);
    auto ca_pem = tlsutil::GenerateCA(ca_key->key, hours(1));
    const tlsutil::ExtKeyUsage usage[] = {tlsutil::ExtKeyUsage::kServerAuth};
    auto leaf_a = tlsutil::GenerateCert(ca_key->key, *ca_pem, hours(1), "a.example", usage);
    auto leaf_b = tlsutil::GenerateCert(ca_key->key, *ca_pem, hours(1), "b.example", usage);
    EXPECT_TRUE(ca_pem && leaf_a && leaf_b);
    ca = *ca_pem;
    a = {leaf_a->cert_pem, leaf_a->key_pem};
    b = {leaf_b->cert_pem, leaf_b->key_pem};
  }
};

TEST(LoadCertificateTest, KeepsTheBytesAsRead) {
  Material m;
  cvxtest::TempDir dir;
  // Text around the blocks and the CA after the leaf: sent as given, not
  // re-encoded from what was parsed.
  const std::string chain = "leaf for a.example\n" + m.a.cert + m.ca;
  ASSERT_TRUE(dir.Write("chain.pem", chain));
  ASSERT_TRUE(dir.Write("key.pem", m.a.key));

  struct Case {
    const char* name;
    std::string cert, key;
  };
  const Case cases[] = {
      {"paths", dir / "chain.pem", dir / "key.pem"},
      {"contents", chain, m.a.key},
      {"path and content", dir / "chain.pem", m.a.key},
  };
  for (const Case& c : cases) {
    auto loaded = LoadCertificate(c.cert, c.key);
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().message();
    EXPECT_EQ(loaded->Cert, chain) << c.name;
    EXPECT_EQ(loaded->Key, m.a.key) << c.name;
    EXPECT_EQ(loaded->Domain.Main, "") << c.name;
    EXPECT_EQ(loaded->Store, "") << c.name;
    EXPECT_FALSE(loaded->IsDefault) << c.name;
  }
}

TEST(LoadCertificateTest, Failures) {
  Material m;
  cvxtest::TempDir dir;
  ASSERT_TRUE(dir.Write("sub/cert.pem", m.a.cert));
  const std::string sub = dir / "sub";

  struct Case {
    const char* name;
    std::string cert, key, want;
  };
  const Case cases[] = {
      {"certificate is a directory", sub, m.a.key,
       "unable to read certificate \"" + sub + "\": read " + sub + ": is a directory"},
      {"key is a directory", m.a.cert, sub,
       "unable to read key \"" + sub + "\": read " + sub + ": is a directory"},
      {"key of another certificate", m.a.cert, m.b.key,
       "invalid TLS certificate: tls: private key does not match public key"},
      {"inputs switched", m.a.key, m.a.cert,
       "invalid TLS certificate: tls: failed to find certificate PEM data in certificate input, "
       "but did find a private key; PEM inputs may have been switched"},
      // A path that does not exist is taken as content, which holds no PEM.
      {"missing certificate file", dir / "nope.pem", m.a.key,
       "invalid TLS certificate: tls: failed to find any PEM data in certificate input"},
      {"empty key", m.a.cert, "",
       "invalid TLS certificate: tls: failed to find any PEM data in key input"},
  };
  for (const Case& c : cases) {
    auto loaded = LoadCertificate(c.cert, c.key);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().message(), c.want) << c.name;
  }
}

TEST(FileOrContentTest, PathOrValue) {
  cvxtest::TempDir dir;
  ASSERT_TRUE(dir.Write("f", "from the file"));
  EXPECT_TRUE(FileOrContent(dir / "f").IsPath());
  EXPECT_EQ(FileOrContent(dir / "f").Read().value(), "from the file");
  EXPECT_FALSE(FileOrContent("inline text").IsPath());
  EXPECT_EQ(FileOrContent("inline text").Read().value(), "inline text");
  EXPECT_FALSE(FileOrContent("").IsPath());
  EXPECT_EQ(FileOrContent("").Read().value(), "");
}

}  // namespace
}  // namespace tls
