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

TEST(PeerTextTest, EscapesWhatIsNotPrintableAndCutsLongText) {
  struct Case {
    const char* label;
    std::string in;
    std::string want;
  };
  const std::string pad(kPeerTextBytes - 1, 'p');
  std::string escaped_limit;
  for (std::size_t i = 0; i < kPeerTextBytes; ++i) escaped_limit += "\\x1b";
  const Case cases[] = {
      {"plain text as it is", R"(node "a\b" not found: é)", R"(node "a\b" not found: é)"},
      {"terminal escapes", "\x1b[2J\x1b]0;owned\a", R"(\x1b[2J\x1b]0;owned\a)"},
      {"line breaks and tabs", "one\r\ntwo\tthree", R"(one\r\ntwo\tthree)"},
      {"NUL, DEL and C1 controls", std::string("a\0b\x7f\xc2\x9b", 6), R"(a\x00b\x7f\u009b)"},
      {"invalid UTF-8", "\xff\xfe ok", R"(\xff\xfe ok)"},
      {"exactly the limit", std::string(kPeerTextBytes, 'x'), std::string(kPeerTextBytes, 'x')},
      {"cut with the count of what is left", std::string(kPeerTextBytes + 10, 'y'),
       std::string(kPeerTextBytes, 'y') + "... (10 more bytes)"},
      {"cut moves back to a whole character", pad + "\xc3\xa9z", pad + "... (3 more bytes)"},
      {"escapes do not count against the limit", std::string(kPeerTextBytes, '\x1b'),
       escaped_limit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeerText(c.in), c.want) << c.label;
  }
  // A paragraph keeps its lines and tabs, and nothing else.
  EXPECT_EQ(PeerText("run:\n\tget it\r\x1b[31m", true), "run:\n\tget it\\r\\x1b[31m");
  // A huge message full of escape sequences comes out bounded and inert.
  std::string flood;
  while (flood.size() < (10 << 20)) flood += "\x1b[31mred\x1b[0m";
  const std::string shown = PeerText(flood);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_LT(shown.size(), 4 * kPeerTextBytes + 40);
  EXPECT_TRUE(shown.ends_with(" more bytes)")) << shown.substr(shown.size() - 40);
}

}  // namespace
}  // namespace gofmt
