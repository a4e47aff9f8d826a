#include "codec/percent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace codec {
namespace {

// Every ASCII punctuation mark, a control byte, DEL and "é" in UTF-8.
constexpr std::string_view kMixed =
    "a b+c/d?e#f%g&h=i:j@k;l,m$n!o'p(q)r*s[t]u<v>w\"x~y_z-.\x01\x7f\xc3\xa9";

// The forms of a URL's parts are those Go's net/url writes (QueryEscape,
// URL.EscapedPath, URL.String of a host, Userinfo.String,
// URL.EscapedFragment), but for the host's bytes from 0x80 up, which stay.
TEST(PercentTest, EachEscapingKeepsItsOwnBytes) {
  struct Case {
    Escaping escaping;
    const char* want;
  };
  const Case cases[] = {
      {Escaping::kUnreserved,
       "a%20b%2Bc%2Fd%3Fe%23f%25g%26h%3Di%3Aj%40k%3Bl%2Cm%24n%21o%27p%28q%29r%2As%5Bt%5Du%3Cv%3Ew%"
       "22x~y_z-.%01%7F%C3%A9"},
      {Escaping::kQueryComponent,
       "a+b%2Bc%2Fd%3Fe%23f%25g%26h%3Di%3Aj%40k%3Bl%2Cm%24n%21o%27p%28q%29r%2As%5Bt%5Du%3Cv%3Ew%"
       "22x~y_z-.%01%7F%C3%A9"},
      {Escaping::kPath,
       "a%20b+c/d%3Fe%23f%25g&h=i:j@k;l,m$n%21o%27p%28q%29r%2As%5Bt%5Du%3Cv%3Ew%22x~y_z-.%01%7F%C3%"
       "A9"},
      {Escaping::kHost,
       "a%20b+c%2Fd%3Fe%23f%25g&h=i:j%40k;l,m$n!o'p(q)r*s[t]u<v>w\"x~y_z-.%01%7F%C3%A9"},
      {Escaping::kUserPassword,
       "a%20b+c%2Fd%3Fe%23f%25g&h=i%3Aj%40k;l,m$n%21o%27p%28q%29r%2As%5Bt%5Du%3Cv%3Ew%22x~y_z-.%01%"
       "7F%C3%A9"},
      {Escaping::kFragment,
       "a%20b+c/d?e%23f%25g&h=i:j@k;l,m$n!o%27p(q)r*s%5Bt%5Du%3Cv%3Ew%22x~y_z-.%01%7F%C3%A9"},
  };
  for (const auto& c : cases) {
    const std::string got = PercentEncode(kMixed, c.escaping);
    EXPECT_EQ(got, c.want) << static_cast<int>(c.escaping);
    // Decoding with the same escaping gives the text back.
    EXPECT_EQ(PercentDecode(got, c.escaping), kMixed) << static_cast<int>(c.escaping);
  }
}

TEST(PercentTest, DecodesWholeEscapesAndFindsBrokenOnes) {
  struct Case {
    const char* text;
    const char* path;   // decoded as a path
    const char* query;  // decoded as a query component
    std::optional<std::size_t> bad;
  };
  const Case cases[] = {
      {"a%20b", "a b", "a b", std::nullopt},
      {"a+b", "a+b", "a b", std::nullopt},
      {"%41%4a%4A", "AJJ", "AJJ", std::nullopt},
      {"%2B", "+", "+", std::nullopt},
      {"%252F", "%2F", "%2F", std::nullopt},
      {"100%", "100%", "100%", 3},
      {"%4", "%4", "%4", 0},
      {"%zz%41", "%zzA", "%zzA", 0},
      {"%41a%2", "Aa%2", "Aa%2", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentDecode(c.text, Escaping::kPath), c.path) << c.text;
    EXPECT_EQ(PercentDecode(c.text, Escaping::kQueryComponent), c.query) << c.text;
    EXPECT_EQ(BadPercentEscape(c.text), c.bad) << c.text;
  }
}

}  // namespace
}  // namespace codec
