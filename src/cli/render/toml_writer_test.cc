/*
 * Checks EncodeTOML on reflected test records. Exact output text is checked for nested and
 * indented tables, lists of tables, embedded fields, quoting and inline arrays, and exact error
 * messages for values with no TOML form. The output is also read back with python3 and compared as
 * sorted JSON, so the text is checked both as written and as it parses.
 */
#include "cli/render/toml_writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cli/render/test_readback.h"

namespace tomltest {

struct Server {
  std::string URL;
  reflect::Int Weight = 0;
};
// Weight has omitempty, so a server left at 0 prints no weight line.
CVX_REFLECT(Server, "tomltest.Server") {
  r.Field("URL", &Server::URL, R"(toml:"url")");
  r.Field("Weight", &Server::Weight, R"(toml:"weight,omitempty")");
}

struct Service {
  std::vector<Server> Servers;
  // A reference to false survives omitempty, since only a null reference counts as zero.
  reflect::Ref<bool> PassHostHeader;
};
CVX_REFLECT(Service, "tomltest.Service") {
  r.Field("Servers", &Service::Servers, R"(toml:"servers,omitempty")");
  r.Field("PassHostHeader", &Service::PassHostHeader, R"(toml:"passHostHeader,omitempty")");
}

struct Proxy {
  std::map<std::string, Service> Services;
  // A duration type, written as quoted text under the annotated key.
  reflect::Duration Throttle;
};
CVX_REFLECT(Proxy, "tomltest.Proxy") {
  r.Field("Services", &Proxy::Services, R"(toml:"services,omitempty")");
  r.Field("Throttle", &Proxy::Throttle, R"(toml:"providersThrottleDuration,omitempty")");
}

// The embedded record's keys sit at the top level, beside the record's own.
struct Static {
  Proxy Configuration;
  std::string Name;
  std::vector<std::string> Hosts;
  std::map<std::string, std::string> Labels;
  // Absent has no omitempty, yet stays null and is still left out, since TOML has no null.
  reflect::Ref<Server> Absent;
  double Ratio = 0;
  std::string Skipped;
};
CVX_REFLECT(Static, "tomltest.Static") {
  // Embedded without a key, so providersThrottleDuration and services sit at the top level of the
  // output.
  r.Embed("Configuration", &Static::Configuration);
  r.Field("Name", &Static::Name, R"(toml:"name")");
  r.Field("Hosts", &Static::Hosts, R"(toml:"hosts")");
  r.Field("Labels", &Static::Labels, R"(toml:"labels,omitempty")");
  r.Field("Absent", &Static::Absent, R"(toml:"absent")");
  r.Field("Ratio", &Static::Ratio, R"(toml:"ratio")");
  r.Field("Skipped", &Static::Skipped, R"(toml:"-")");
}

struct Numbers {
  // No annotation, so the key is the field name "Values" unchanged.
  std::vector<reflect::Any> Values;
};
CVX_REFLECT(Numbers, "tomltest.Numbers") {
  r.Field("Values", &Numbers::Values);
}

}  // namespace tomltest

namespace cli::render {
namespace {

TEST(TOMLWriterTest, NestedTablesAreIndentedAfterThePlainKeys) {
  tomltest::Static s;
  s.Configuration.Services["web"].Servers = {{.URL = "http://127.0.0.1"},
                                             {.URL = "http://127.0.0.2", .Weight = 2}};
  s.Configuration.Services["web"].PassHostHeader = reflect::Ref<bool>::Make(false);
  // An empty service gives a header with no keys under it; its key has a space and is quoted.
  s.Configuration.Services["a b"] = {};
  s.Configuration.Throttle = reflect::Duration{2'000'000'000};
  s.Name = "edge \"one\"\t\xc3\xa9\x01";
  s.Hosts = {"a", "b"};
  s.Labels = {{"tier.name", "front"}};
  // A whole-number float, so ".0" must be appended.
  s.Ratio = 3;
  // Annotated "-", so "never" must not appear in the output.
  s.Skipped = "never";
  auto toml = EncodeTOML(reflect::ValueOf(s));
  ASSERT_TRUE(toml) << toml.error().message();
  // All top-level plain keys, the flattened throttle included, precede the first header; services
  // comes before labels in declaration order.
  EXPECT_EQ(*toml,
            "providersThrottleDuration = \"2s\"\n"
            "name = \"edge \\\"one\\\"\\t\xc3\xa9\\u0001\"\n"
            "hosts = [\"a\", \"b\"]\n"
            "ratio = 3.0\n"
            "\n"
            "[services]\n"
            "\n"
            "  [services.\"a b\"]\n"
            "\n"
            "  [services.web]\n"
            "    passHostHeader = false\n"
            "\n"
            "    [[services.web.servers]]\n"
            "      url = \"http://127.0.0.1\"\n"
            "\n"
            "    [[services.web.servers]]\n"
            "      url = \"http://127.0.0.2\"\n"
            "      weight = 2\n"
            "\n"
            "[labels]\n"
            "  \"tier.name\" = \"front\"\n");
  // ReadBack gives nullopt only when no temporary file can be made, and the read-back check is
  // skipped then.
  if (auto back = testing::ReadBack("toml", *toml)) {
    EXPECT_EQ(*back,
              R"({"hosts":["a","b"],"labels":{"tier.name":"front"},"name":"edge \"one\"\té\u0001",)"
              R"("providersThrottleDuration":"2s","ratio":3.0,"services":{"a b":{},"web":{)"
              R"("passHostHeader":false,"servers":[{"url":"http://127.0.0.1"},)"
              R"({"url":"http://127.0.0.2","weight":2}]}}})");
  }
}

TEST(TOMLWriterTest, ValuesInArrays) {
  tomltest::Numbers n;
  // Mixed element kinds keep the list inline: a large double, negative infinity, a 32-bit float, a
  // record as an inline table and a nested array.
  n.Values = {reflect::Any::Of(1e6), reflect::Any::Of(-HUGE_VAL), reflect::Any::Of(0.25f),
              reflect::Any::Of(tomltest::Server{.URL = "u"}),
              reflect::Any::Of(std::vector<std::string>{"x"})};
  auto toml = EncodeTOML(reflect::ValueOf(n));
  ASSERT_TRUE(toml) << toml.error().message();
  EXPECT_EQ(*toml, "Values = [1e+06, -inf, 0.25, { url = \"u\" }, [\"x\"]]\n");
  if (auto back = testing::ReadBack("toml", *toml)) {
    // The reader returns 1e+06 as the float 1000000.0, and -inf appears as JSON's -Infinity.
    EXPECT_EQ(*back, R"({"Values":[1000000.0,-Infinity,0.25,{"url":"u"},["x"]]})");
  }
}

TEST(TOMLWriterTest, RefusesWhatHasNoTOMLForm) {
  std::vector<tomltest::Server> list = {{.URL = "u"}};
  tomltest::Numbers with_null;
  // A default Any is null; inside a list it cannot be dropped, so encoding must fail.
  with_null.Values = {reflect::Any::Of(1.0), reflect::Any()};
  tomltest::Numbers too_large;
  // 2^63, one above the largest signed 64-bit value.
  too_large.Values = {reflect::Any::Of(std::uint64_t{1} << 63)};
  std::string text = "x";
  struct Case {
    const char* label;
    reflect::Value value;
    std::string want;
  } cases[] = {
      {"a list", reflect::ValueOf(list), "toml: cannot write a list: a TOML document is a table"},
      {"a text", reflect::ValueOf(text),
       "toml: cannot write a value of kind string: a TOML document is a table"},
      {"null in a list", reflect::ValueOf(with_null),
       "toml: cannot write a null value inside a list"},
      {"unsigned beyond int64", reflect::ValueOf(too_large),
       "toml: integer out of range: 9223372036854775808"},
  };
  for (const Case& c : cases) {
    auto r = EncodeTOML(c.value);
    // ASSERT stops the loop when a case unexpectedly succeeds, because error() would then have
    // nothing to report.
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message(), c.want) << c.label;
  }
}

}  // namespace
}  // namespace cli::render
