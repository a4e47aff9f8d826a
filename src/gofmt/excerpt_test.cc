#include "gofmt/excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace gofmt {
namespace {

TEST(ExcerptTest, QuotesAShortEscapedPrefix) {
  struct Case {
    const char* label;
    std::string in;
    std::string want;
  };
  const std::string long_text(100000, 'a');
  const Case cases[] = {
      {"short text whole", "prod", R"("prod")"},
      {"control bytes escaped", std::string("esc\0aped\x1b[2J", 12), R"("esc\x00aped\x1b[2J")"},
      {"exactly the limit", std::string(kExcerptBytes, 'b'),
       "\"" + std::string(kExcerptBytes, 'b') + "\""},
      {"long text cut", long_text, "\"" + std::string(kExcerptBytes, 'a') + "\"..."},
      {"cut moves back to a whole character", std::string(kExcerptBytes - 1, 'c') + "\xc3\xa9xyz",
       "\"" + std::string(kExcerptBytes - 1, 'c') + "\"..."},
      {"invalid UTF-8 escaped", std::string("\xff\xfe"), R"("\xff\xfe")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Excerpt(c.in), c.want) << c.label;
  }
}

TEST(ExcerptTest, NeverShowsPrivateKeys) {
  const char* keys[] = {
      "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIB3x\n-----END EC PRIVATE KEY-----\n",
      "-----BEGIN PRIVATE KEY-----\nMIGH",
      "junk before -----BEGIN ENCRYPTED PRIVATE KEY-----",
      "MHcCAQEEIB3x\n-----END RSA PRIVATE KEY-----",
  };
  for (const char* key : keys) {
    EXPECT_TRUE(LooksLikePrivateKey(key)) << key;
    EXPECT_EQ(Excerpt(key), "(private key not shown)") << key;
  }
  // A certificate, or the words alone, are no key.
  EXPECT_FALSE(LooksLikePrivateKey("-----BEGIN CERTIFICATE-----\nMIIB"));
  EXPECT_EQ(Excerpt("no PRIVATE KEY here"), R"("no PRIVATE KEY here")");
}

}  // namespace
}  // namespace gofmt
