/*
 * Checks Marshal's exact output on a record that uses every annotation form, embedding, omitempty,
 * the "string" option, private fields and shadowed keys. It also checks text escaping, including
 * invalid UTF-8, and float formatting and failure. The expected strings fix the key order, which
 * follows declaration order with embedded keys inlined where the embedding field sits.
 */
#include "jsonenc/json_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace demo {

struct Transport {
  std::vector<std::string> RootCAs;
  reflect::Int MaxIdle = 0;
};
CVX_REFLECT(Transport, "demo.Transport") {
  r.Field("RootCAs", &Transport::RootCAs, R"(json:"rootCAs,omitempty")");
  r.Field("MaxIdle", &Transport::MaxIdle, R"(json:"maxIdleConnsPerHost,omitempty")");
}

// Shadowed's key "name" is one level deeper than Static.Name inside Static, so it is never written
// there.
struct Proxy {
  reflect::Ref<Transport> ServersTransport;
  std::map<std::string, reflect::Int> EntryPoints;
  std::string Shadowed;
};
CVX_REFLECT(Proxy, "demo.Proxy") {
  r.Field("ServersTransport", &Proxy::ServersTransport, R"(json:"serversTransport,omitempty")");
  r.Field("EntryPoints", &Proxy::EntryPoints, R"(json:"entryPoints,omitempty")");
  r.Field("Shadowed", &Proxy::Shadowed, R"(json:"name")");
}

struct Static {
  Proxy Configuration;
  std::string Name;  // shallower than the embedded "name": wins
  reflect::StdDuration Grace{};
  bool Acl = false;
  double Ratio = 0;
  std::string Note;
  reflect::Int Port = 0;
  // Without an annotation, the key is the field name "Absent". Without omitempty, an unset
  // reference is written as null.
  reflect::Ref<Transport> Absent;
  reflect::Any Extra;
  std::vector<std::uint8_t> Blob;
  // Registered through r.Private, so it is never written even when set.
  std::string secret;
};
CVX_REFLECT(Static, "demo.Static") {
  r.Embed("Configuration", &Static::Configuration);
  r.Field("Name", &Static::Name, R"(json:"name")");
  r.Field("Grace", &Static::Grace, R"(json:"gracePeriod")");
  r.Field("Acl", &Static::Acl, R"(json:"acl")");
  r.Field("Ratio", &Static::Ratio, R"(json:"ratio,omitempty")");
  r.Field("Note", &Static::Note, R"(json:"-")");
  r.Field("Port", &Static::Port, R"(json:"port,string")");
  r.Field("Absent", &Static::Absent);
  r.Field("Extra", &Static::Extra, R"(json:"extra,omitempty")");
  r.Field("Blob", &Static::Blob, R"(json:"blob,omitempty")");
  r.Private("secret", &Static::secret);
}

}  // namespace demo

namespace jsonenc {
namespace {

TEST(JsonEncodeTest, RecordsFollowTheirAnnotations) {
  demo::Static s;
  s.Configuration.ServersTransport.emplace().RootCAs = {"a.pem", "-----BEGIN"};
  s.Configuration.EntryPoints = {{"web", 80}, {"api", 8080}};
  s.Configuration.Shadowed = "inner";
  s.Name = "outer";
  s.Grace = std::chrono::hours(1);
  s.Note = "never";
  s.Port = 9000;
  s.secret = "never";
  auto json = Marshal(reflect::ValueOf(s));
  ASSERT_TRUE(json) << json.error().message();
  // Map keys come out as "api" before "web". One hour is 3600000000000 ns. Note ("-") and secret
  // are absent, and the empty Ratio, Extra and Blob are omitted.
  EXPECT_EQ(*json,
            R"({"serversTransport":{"rootCAs":["a.pem","-----BEGIN"]},)"
            R"("entryPoints":{"api":8080,"web":80},"name":"outer","gracePeriod":3600000000000,)"
            R"("acl":false,"port":"9000","Absent":null})");

  // omitempty leaves out empty texts, lists, maps, absent references and
  // values; without it they are written as null.
  demo::Static empty;
  json = Marshal(reflect::ValueOf(empty));
  ASSERT_TRUE(json);
  // "name" has no omitempty, so the empty text is still written. The empty embedded reference and
  // map are omitted.
  EXPECT_EQ(*json, R"({"name":"","gracePeriod":0,"acl":false,"port":"0","Absent":null})");

  empty.Extra = reflect::Any::Of(std::vector<std::string>{"x"});
  empty.Blob = {'h', 'i', '!', '?'};
  // 1e-7 is below 1e-6, so it takes the exponent form and is written as 1e-7.
  empty.Ratio = 1e-7;
  json = Marshal(reflect::ValueOf(empty));
  ASSERT_TRUE(json);
  EXPECT_EQ(*json, R"({"name":"","gracePeriod":0,"acl":false,"ratio":1e-7,"port":"0",)"
                   R"("Absent":null,"extra":["x"],"blob":"aGkhPw=="})");
}

TEST(JsonEncodeTest, TextsAreEscaped) {
  struct Case {
    const char* label;
    std::string in;
    const char* want;
  };
  const Case cases[] = {
      {"quotes and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"control characters", std::string("\n\t\x01\x7f", 4),
       R"("\n\t\u0001)"
       "\x7f\""},
      {"html", "<a>&", R"("\u003ca\u003e\u0026")"},
      {"utf-8 kept", "caf\xc3\xa9 \xe2\x9c\x94", "\"caf\xc3\xa9 \xe2\x9c\x94\""},
      {"line separator", "\xe2\x80\xa8", R"("\u2028")"},
      {"invalid utf-8", "a\xff\xc3", R"("a\ufffd\ufffd")"},
      {"overlong form and surrogate, byte by byte", "\xc0\xaf\xed\xa0\x80",
       R"("\ufffd\ufffd\ufffd\ufffd\ufffd")"},
      {"cut short before a quote", "\xe2\x9c\"", R"("\ufffd\ufffd\"")"},
      {"U+FFFD itself kept", "\xef\xbf\xbd\xf0\x9f\x98\x80", "\"\xef\xbf\xbd\xf0\x9f\x98\x80\""},
  };
  for (const Case& c : cases) {
    auto json = Marshal(reflect::ValueOf(c.in));
    ASSERT_TRUE(json) << c.label;
    EXPECT_EQ(*json, c.want) << c.label;
  }
}

TEST(JsonEncodeTest, NumbersJsonCannotCarryFail) {
  double values[] = {NAN, INFINITY};
  const char* want[] = {"json: unsupported value: NaN", "json: unsupported value: +Inf"};
  for (int i = 0; i < 2; ++i) {
    auto json = Marshal(reflect::ValueOf(values[i]));
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().message(), want[i]);
  }
  // 1e21 is the smallest magnitude written with an exponent. 0.5 stays in plain notation.
  double big = 1e21, small = 0.5;
  EXPECT_EQ(Marshal(reflect::ValueOf(big)).value(), "1e+21");
  EXPECT_EQ(Marshal(reflect::ValueOf(small)).value(), "0.5");
}

}  // namespace
}  // namespace jsonenc
