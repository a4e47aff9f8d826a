/*
 * Checks EncodeYAML against fixed expected text. The records below are reflected with yaml
 * annotations. One test encodes a filled-in record, compares the exact document, and compares the
 * JSON that testing::ReadBack makes of it when that call gives a result. The other test encodes
 * top-level values one at a time and checks that a type with no YAML form fails with the
 * cannot-marshal message.
 */
#include "cli/render/yaml_writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cli/render/test_readback.h"

namespace yamltest {

// Both fields carry omitempty, so a zero Entry has no keys at all: it is written as {} ("loud:
// {}", "- {}") and is left out entirely under the omitempty key "quiet".
struct Entry {
  std::string Address;
  reflect::Duration Timeout;
};
CVX_REFLECT(Entry, "yamltest.Entry") {
  r.Field("Address", &Entry::Address, R"(yaml:"address,omitempty")");
  r.Field("Timeout", &Entry::Timeout, R"(yaml:"timeout,omitempty")");
}

struct Proxy {
  std::map<std::string, Entry> EntryPoints;
};
// The map's entries come out with their keys sorted, so "api" precedes "web" in the expected text
// although "web" is set first.
CVX_REFLECT(Proxy, "yamltest.Proxy") {
  r.Field("EntryPoints", &Proxy::EntryPoints, R"(yaml:"entryPoints,omitempty")");
}

struct Static {
  Proxy Configuration;  // embedded, but YAML keeps it under its own key
  reflect::StdDuration Grace{};
  double Ratio = 0;
  float Share = 0;
  std::vector<std::string> Hosts;
  std::map<std::string, std::string> Labels;
  reflect::Ref<Entry> Absent;
  Entry Quiet;  // all zero: left out with omitempty
  Entry Loud;   // all zero, written without omitempty
  reflect::Any Extra;
  std::vector<Entry> Servers;
};
// Fields without an annotation go under the lower-cased field name ("Ratio" becomes "ratio").
// Grace is renamed "gracePeriod", and the embedded Configuration stays nested under
// "configuration" rather than being flattened.
CVX_REFLECT(Static, "yamltest.Static") {
  r.Embed("Configuration", &Static::Configuration);
  r.Field("Grace", &Static::Grace, R"(yaml:"gracePeriod")");
  r.Field("Ratio", &Static::Ratio);
  r.Field("Share", &Static::Share);
  r.Field("Hosts", &Static::Hosts);
  r.Field("Labels", &Static::Labels);
  r.Field("Absent", &Static::Absent);
  r.Field("Quiet", &Static::Quiet, R"(yaml:"quiet,omitempty")");
  r.Field("Loud", &Static::Loud);
  r.Field("Extra", &Static::Extra);
  r.Field("Servers", &Static::Servers);
}

}  // namespace yamltest

namespace cli::render {
namespace {

TEST(YAMLWriterTest, WritesRecordsAsAStandardWriterDoes) {
  yamltest::Static s;
  // Timeout is counted in nanoseconds: 90'000'000'000 ns is 90 s, which the writer prints as
  // duration text "1m30s".
  s.Configuration.EntryPoints["web"] = {.Address = ":80",
                                        .Timeout = reflect::Duration{90'000'000'000}};
  s.Configuration.EntryPoints["api"] = {.Address = ":8080"};
  s.Grace = std::chrono::hours(1);
  s.Ratio = 0.1;
  s.Share = 0.5f;
  // "yes", "2" and the timestamp would read back as a boolean, an integer and a timestamp, so they
  // are double-quoted in the expected text.
  s.Labels = {{"b", "2"}, {"a", "yes"}, {"c", "2031-01-01T00:00:00Z"}};
  s.Extra = reflect::Any::Of(std::string("note"));
  // The second server is an all-zero Entry: its omitempty fields drop and it is written as the
  // flow mapping "- {}".
  s.Servers = {{.Address = "10.0.0.1:80"}, {}};
  auto yaml = EncodeYAML(reflect::ValueOf(s));
  ASSERT_TRUE(yaml) << yaml.error().message();
  EXPECT_EQ(*yaml,
            "configuration:\n"
            "  entryPoints:\n"
            "    api:\n"
            "      address: :8080\n"
            "    web:\n"
            "      address: :80\n"
            "      timeout: 1m30s\n"
            "gracePeriod: 1h0m0s\n"
            "ratio: 0.1\n"
            "share: 0.5\n"
            "hosts: []\n"
            "labels:\n"
            "  a: \"yes\"\n"
            "  b: \"2\"\n"
            "  c: \"2031-01-01T00:00:00Z\"\n"
            "absent: null\n"
            "loud: {}\n"
            "extra: note\n"
            "servers:\n"
            "  - address: 10.0.0.1:80\n"
            "  - {}\n");
  // Reading the document back must give the same data, including the quoted labels as strings and
  // the empty list and mappings.
  if (auto back = testing::ReadBack("yaml", *yaml)) {
    EXPECT_EQ(*back, R"({"absent":null,"configuration":{"entryPoints":{"api":{"address":":8080"},)"
                     R"("web":{"address":":80","timeout":"1m30s"}}},"extra":"note",)"
                     R"("gracePeriod":"1h0m0s","hosts":[],"labels":{"a":"yes","b":"2",)"
                     R"("c":"2031-01-01T00:00:00Z"},"loud":{},)"
                     R"("ratio":0.1,"servers":[{"address":"10.0.0.1:80"},{}],"share":0.5})");
  }
}

// The expected texts show the float rules: 1e21 as "1e+21", 3.0 as "3", and the special values as
// .inf, -.inf and .nan. The largest uint64 stays exact because unsigned kinds are printed as
// unsigned long long.
TEST(YAMLWriterTest, NumbersAndTopLevelValues) {
  struct Case {
    const char* label;
    reflect::Any value;
    std::string want;
  } cases[] = {
      {"nothing", reflect::Any(), "null\n"},
      {"empty list", reflect::Any::Of(std::vector<reflect::Int>{}), "[]\n"},
      {"list of numbers", reflect::Any::Of(std::vector<reflect::Int>{1, -2}), "- 1\n- -2\n"},
      {"large float", reflect::Any::Of(1e21), "1e+21\n"},
      {"whole float", reflect::Any::Of(3.0), "3\n"},
      {"infinity", reflect::Any::Of(-HUGE_VAL), "-.inf\n"},
      {"not a number", reflect::Any::Of(std::nan("")), ".nan\n"},
      {"unsigned", reflect::Any::Of(std::uint64_t{18446744073709551615u}),
       "18446744073709551615\n"},
  };
  for (const Case& c : cases) {
    auto yaml = EncodeYAML(c.value.value());
    ASSERT_TRUE(yaml) << c.label << ": " << yaml.error().message();
    EXPECT_EQ(*yaml, c.want) << c.label;
  }

  // base::Error is a special type that is not a duration, so Emit's default branch fails with the
  // type's name, "error".
  base::Error err("boom");
  auto r = EncodeYAML(reflect::ValueOf(err));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "yaml: cannot marshal type error");
}

}  // namespace
}  // namespace cli::render
