// Round trips of the configuration model: a file that sets a field of every
// record is decoded, sent as JSON, read back from that JSON and printed in
// every form; an independent reader (python's json, yaml and toml modules)
// checks that the forms agree and that what the file said is sent as it was
// written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/render/render.h"
#include "config/file/file.h"
#include "config/proxy/dynamic_config.h"
#include "config/proxy/file_provider.h"
#include "config/static/static.h"
#include "jsonenc/json_decode.h"
#include "jsonenc/json_encode.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace config::proxy {
namespace {

std::string TestData(const std::string& name) {
  const char* source = std::getenv("CVX_SOURCE_DIR");
  return std::string(source ? source : ".") + "/src/config/proxy/testdata/" + name;
}

std::string Print(std::string_view format, reflect::Value record) {
  std::ostringstream out;
  auto printed = cli::render::Struct(out, format, record);
  EXPECT_TRUE(printed) << format << ": " << printed.error().message();
  return out.str();
}

// Decodes `fixture` into T, then checks the JSON round trip and the
// agreement of the printed forms; `embedded` names the embedded records
// that YAML prints as sections of their own.
template <class T>
void RoundTrip(const std::string& fixture, T record, std::vector<std::string> embedded) {
  SCOPED_TRACE(fixture);
  auto decoded = config::file::Decode(TestData(fixture), reflect::ValueOf(record));
  ASSERT_TRUE(decoded) << decoded.error().message();
  auto sent = jsonenc::Marshal(reflect::ValueOf(record));
  ASSERT_TRUE(sent) << sent.error().message();

  T back;
  auto read = jsonenc::Unmarshal(*sent, reflect::ValueOf(back));
  ASSERT_TRUE(read) << read.error().message();
  auto again = jsonenc::Marshal(reflect::ValueOf(back));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *sent);

  cvxtest::TempDir dir;
  ASSERT_TRUE(dir.Write("sent.json", *sent));
  ASSERT_TRUE(dir.Write("printed.yaml", Print("yaml", reflect::ValueOf(back))));
  ASSERT_TRUE(dir.Write("printed.toml", Print("toml", reflect::ValueOf(back))));
  std::vector<std::string> args = {TestData("readback.py"), TestData(fixture), dir / "sent.json",
                                   dir / "printed.yaml", dir / "printed.toml"};
  args.insert(args.end(), embedded.begin(), embedded.end());
  auto checked = cvxtest::Run("/usr/bin/python3", args);
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->out, "ok\n") << checked->err;
}

TEST(ModelTest, StaticConfigurationRoundTrips) {
  RoundTrip("static.yaml", config::static_config::Config(), {"configuration"});
}

TEST(ModelTest, DynamicConfigurationRoundTrips) {
  RoundTrip("dynamic.yaml", EmptyConfiguration(), {"certificate"});
}

// Sections created by the decoder carry their defaults, nested ones
// included; sections that existed before decoding do not get them.
TEST(ModelTest, CreatedSectionsCarryTheirDefaults) {
  struct Case {
    const char* name;
    const char* yaml;
    std::string json;
  };
  const Case cases[] = {
      {"entry point with an address only", "entryPoints:\n  web:\n    address: \":80\"\n",
       R"({"entryPoints":{"web":{"address":":80","transport":{"lifeCycle":{"graceTimeOut":10000000000},)"
       R"("respondingTimeouts":{"idleTimeout":180000000000}},"forwardedHeaders":{},"http":{}}}})"},
      {"empty log", "log: {}\n", R"({"log":{"level":"ERROR","format":"common"}})"},
      {"access log", "accessLog: true\n",
       R"({"accessLog":{"format":"common","filters":{},"fields":{"defaultMode":"keep",)"
       R"("headers":{"defaultMode":"drop"}}}})"},
      {"disabled section", "ping: false\n", "{}"},
      {"empty mesh", "mesh: {}\n",
       R"({"mesh":{"defaultMode":"http","httpPortLimit":10,"tcpPortLimit":25,"udpPortLimit":25}})"},
      {"key-value provider", "providers:\n  etcd: {}\n",
       R"({"providers":{"etcd":{"rootKey":"corvane","endpoints":["127.0.0.1:2379"]}}})"},
      {"empty mapping for a section without allowEmpty", "metrics: {}\nproviders:\n  file: {}\n",
       R"({"providers":{"file":{"watch":true}},"metrics":{}})"},
      {"bare seconds", "cluster:\n  cleanup:\n    gracePeriod: 90\n",
       R"({"cluster":{"cleanup":{"gracePeriod":90000000000}}})"},
  };
  for (const Case& c : cases) {
    cvxtest::TempDir dir;
    ASSERT_TRUE(dir.Write("static.yaml", c.yaml));
    config::static_config::Config record;
    auto decoded = config::file::Decode(dir / "static.yaml", reflect::ValueOf(record));
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message();
    auto json = jsonenc::Marshal(reflect::ValueOf(record));
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, c.json) << c.name;
  }

  const char* services =
      "http:\n  services:\n    a:\n      loadBalancer:\n        servers:\n"
      "          - url: http://127.0.0.1\n"
      "    w:\n      weighted:\n        services:\n          - name: a\n"
      "tcp:\n  services:\n    t:\n      loadBalancer: {servers: [{address: \"127.0.0.1:1\"}]}\n";
  cvxtest::TempDir dir;
  ASSERT_TRUE(dir.Write("dynamic.yml", services));
  DynamicConfiguration record = EmptyConfiguration();
  ASSERT_TRUE(config::file::Decode(dir / "dynamic.yml", reflect::ValueOf(record)));
  auto json = jsonenc::Marshal(reflect::ValueOf(record));
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            R"({"http":{"services":{"a":{"loadBalancer":{"servers":[{"url":"http://127.0.0.1"}],)"
            R"("passHostHeader":true}},"w":{"weighted":{"services":[{"name":"a","weight":1}]}}}},)"
            R"("tcp":{"services":{"t":{"loadBalancer":{"terminationDelay":100,"servers":)"
            R"([{"address":"127.0.0.1:1"}]}}}},"udp":{},"tls":{}})");
}

// A section may be written as an empty mapping (CreatedSectionsCarryTheirDefaults), but not
// as a plain value unless it allows it.
TEST(ModelTest, SectionsGivenAsPlainValues) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  const Case cases[] = {
      {"metrics: true\n", "metrics cannot be a standalone element (type section)"},
      {"providers:\n  file: x\n", "file cannot be a standalone element (type section)"},
      {"entryPoints: \"\"\n", "entryPoints cannot be a standalone element (type map)"},
      {"entryPoints:\n  web:\n    adress: \":80\"\n", "field not found, node: adress"},
  };
  for (const Case& c : cases) {
    cvxtest::TempDir dir;
    ASSERT_TRUE(dir.Write("static.yaml", c.yaml));
    config::static_config::Config record;
    auto decoded = config::file::Decode(dir / "static.yaml", reflect::ValueOf(record));
    ASSERT_FALSE(decoded) << c.yaml;
    EXPECT_EQ(decoded.error().message(), c.error);
  }
}

// A provider template is a configuration file once expanded: it may not
// grow without bound (a few loops multiply), and its run ends at the limit.
TEST(ModelTest, ExpansionsStopAtTheConfigurationLimit) {
  const bool data = false;
  auto small = config::proxy::ExpandTemplate("cfg", "{{range until 3}}ab{{end}}", {},
                                             reflect::ValueOf(data), base::ProcessGetenv);
  ASSERT_TRUE(small) << small.error().message();
  EXPECT_EQ(*small, "ababab");
  auto huge = config::proxy::ExpandTemplate(
      "cfg", "{{range until 1000}}{{range until 1000}}{{repeat 100000 \"x\"}}{{end}}{{end}}", {},
      reflect::ValueOf(data), base::ProcessGetenv);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "template: cfg: expansion larger than 16777216 bytes");
}

}  // namespace
}  // namespace config::proxy
