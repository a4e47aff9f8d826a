// `apply`, `get static-config`, `get corvanix-provider-config` and `delete
// corvanix-provider-config` run as the built program against a sandbox
// controller on a Unix socket: what reaches the controller (its stored
// JSON and its call log), what comes back, and the error line of every
// refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/test_sandbox.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using cvxtest::ProcessResult;

std::string ErrorLine(const std::string& command, const std::string& text) {
  return "cvxctl encountered an error: command " + command + " error: " + text + "\n";
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { sandbox_.Start(); }
  void TearDown() override { sandbox_.server->Shutdown(); }

  // Runs the built cvxctl with the sandbox's socket after `args`.
  ProcessResult Run(std::vector<std::string> args) {
    args.push_back("--socket");
    args.push_back(sandbox_.dir / "cvx.sock");
    auto program = cvxtest::Cvxctl();
    if (!program) {
      ADD_FAILURE() << program.error().message();
      return {};
    }
    auto result = cvxtest::Run(*program, args, {.env = {"CORVANIX_HOME=" + (files_ / "home")}});
    if (!result) {
      ADD_FAILURE() << result.error().message();
      return {};
    }
    return *result;
  }

  // Writes `content` to `name` and applies it.
  ProcessResult Apply(const std::string& name, const std::string& content) {
    EXPECT_TRUE(files_.Write(name, content));
    return Run({"apply", "--file", files_ / name});
  }

  std::string Stored(const std::string& name) { return sandbox_.dir.Read("data/" + name); }
  std::string CallLog() const { return sandbox_.log.str(); }

  sandbox::testing::RunningSandbox sandbox_;
  cvxtest::TempDir files_;
};

// What `apply` sends for a static file that names an entry point, the file
// provider, an empty log and an empty mesh: the values set before decoding,
// the defaults of the sections the file creates, nothing else.
const std::string kStaticJSON =
    R"({"global":{"checkNewVersion":true},"serversTransport":{"maxIdleConnsPerHost":200},)"
    R"("entryPoints":{"web":{"address":":80","transport":{"lifeCycle":{"graceTimeOut":10000000000},)"
    R"("respondingTimeouts":{"idleTimeout":180000000000}},"forwardedHeaders":{},"http":{}}},)"
    R"("providers":{"providersThrottleDuration":2000000000,"file":{"watch":true,)"
    R"("filename":"/etc/corvanix/dynamic.yml"}},"log":{"level":"ERROR","format":"common"},)"
    R"("cluster":{"cleanup":{"gracePeriod":3600000000000}},)"
    R"("mesh":{"defaultMode":"http","httpPortLimit":10,"tcpPortLimit":25,"udpPortLimit":25}})";

TEST_F(ConfigTest, StaticFilesAreSentAndReadBack) {
  struct Case {
    const char* file;
    const char* content;
  };
  const Case cases[] = {
      {"static.yaml",
       "entryPoints:\n  web:\n    address: \":80\"\n"
       "providers:\n  file:\n    filename: /etc/corvanix/dynamic.yml\n"
       "log: {}\nmesh: {}\n"},
      {"static.TOML",
       "[entryPoints.web]\naddress = \":80\"\n"
       "[providers.file]\nfilename = \"/etc/corvanix/dynamic.yml\"\n"
       "[log]\n[mesh]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProcessResult applied = Apply(c.file, c.content);
    EXPECT_EQ(applied.err, "");
    EXPECT_EQ(applied.out, "");
    EXPECT_EQ(applied.status, 0);
    EXPECT_EQ(Stored("static.json"), kStaticJSON);
    const ProcessResult got = Run({"get", "sc", "--format", "json"});
    EXPECT_EQ(got.out, kStaticJSON + "\n") << got.err;
  }
  EXPECT_EQ(Count(CallLog(), " ApplyStatic from "), 2u) << CallLog();

  // YAML prints the proxy's sections under "configuration" and durations as
  // text; TOML keeps the layout of a static file.
  const ProcessResult yaml = Run({"get", "static-config"});
  EXPECT_EQ(yaml.status, 0) << yaml.err;
  const std::string top =
      "configuration:\n"
      "  global:\n"
      "    checkNewVersion: true\n"
      "  serversTransport:\n"
      "    maxIdleConnsPerHost: 200\n";
  EXPECT_EQ(yaml.out.substr(0, top.size()), top);
  EXPECT_NE(yaml.out.find("\ncluster:\n  cleanup:\n    gracePeriod: 1h0m0s\nmesh:\n"),
            std::string::npos)
      << yaml.out;
  const ProcessResult toml = Run({"get", "sc", "--format", "toml"});
  EXPECT_EQ(toml.status, 0) << toml.err;
  EXPECT_NE(toml.out.find("[global]\n  checkNewVersion = true\n"), std::string::npos) << toml.out;
  EXPECT_EQ(toml.out.find("configuration"), std::string::npos) << toml.out;
  EXPECT_NE(toml.out.find("\n[providers]\n  providersThrottleDuration = \"2s\"\n"),
            std::string::npos)
      << toml.out;

  const ProcessResult env = Run({"get", "sc", "--format", "env"});
  EXPECT_EQ(env.out, "");
  EXPECT_EQ(env.status, 0) << env.err;
  const ProcessResult text = Run({"get", "sc", "--format", "text"});
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err,
            ErrorLine("sc", "unable to write static config: no renderer found for \"text\""));
}

TEST_F(ConfigTest, RootCAsThatNameFilesAreSentAsTheirContent) {
  const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  ASSERT_TRUE(files_.Write("ca.pem", pem));
  const ProcessResult applied =
      Apply("static.yml", "serversTransport:\n  rootCAs:\n    - " + (files_ / "ca.pem") +
                              "\n    - not-a-file.pem\n");
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(Stored("static.json"),
            R"({"global":{"checkNewVersion":true},"serversTransport":{"rootCAs":[)"
            R"("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n","not-a-file.pem"],)"
            R"("maxIdleConnsPerHost":200},"providers":{"providersThrottleDuration":2000000000},)"
            R"("cluster":{"cleanup":{"gracePeriod":3600000000000}}})");
}

TEST_F(ConfigTest, ProviderFilesAreExpandedSentReadBackAndDeleted) {
  const ProcessResult applied = Apply("routes.yml",
                                      "{{- $backend := printf \"http://127.0.0.1:%d\" 8080 }}\n"
                                      "http:\n"
                                      "  routers:\n"
                                      "    {{ printf \"%s-%s\" \"web\" \"v1\" }}:\n"
                                      "      rule: Host(`example.org`)\n"
                                      "      service: app{{ if . }}-never{{ end }}\n"
                                      "  services:\n"
                                      "    app:\n"
                                      "      loadBalancer:\n"
                                      "        servers:\n"
                                      "          - url: {{ $backend }}\n"
                                      "tls:\n"
                                      "  options:\n"
                                      "    default:\n"
                                      "      minVersion: VersionTLS12\n");
  EXPECT_EQ(applied.err, "");
  EXPECT_EQ(applied.status, 0);
  const std::string sent =
      R"~({"http":{"routers":{"web-v1":{"service":"app","rule":"Host(`example.org`)"}},)~"
      R"~("services":{"app":{"loadBalancer":{"servers":[{"url":"http://127.0.0.1:8080"}],)~"
      R"~("passHostHeader":true}}}},"tcp":{},"udp":{},)~"
      R"~("tls":{"options":{"default":{"minVersion":"VersionTLS12","clientAuth":{}}}}})~";
  EXPECT_EQ(Stored("dynamic.json"), sent);
  EXPECT_EQ(Run({"get", "cpc", "--format", "json"}).out, sent + "\n");

  const ProcessResult yaml = Run({"get", "corvanix-provider-config"});
  EXPECT_EQ(yaml.out,
            "http:\n"
            "  routers:\n"
            "    web-v1:\n"
            "      service: app\n"
            "      rule: Host(`example.org`)\n"
            "  services:\n"
            "    app:\n"
            "      loadBalancer:\n"
            "        servers:\n"
            "          - url: http://127.0.0.1:8080\n"
            "        passHostHeader: true\n"
            "tcp: {}\n"
            "udp: {}\n"
            "tls:\n"
            "  options:\n"
            "    default:\n"
            "      minVersion: VersionTLS12\n")
      << yaml.err;
  EXPECT_EQ(Run({"get", "cpc", "--format", "env"}).out, "");

  const ProcessResult deleted = Run({"delete", "cpc"});
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "");
  EXPECT_FALSE(sandbox_.dir.Exists("data/dynamic.json"));
  EXPECT_EQ(Run({"get", "cpc", "--format", "json"}).out, "{}\n");
  EXPECT_EQ(Count(CallLog(), " DeleteDynamicConfiguration from "), 1u) << CallLog();
}

// A provider file that builds its routers and services from a dictionary,
// with names made safe for the proxy by normalize.
TEST_F(ConfigTest, ProviderFilesBuildRoutersWithRangeAndNormalize) {
  const ProcessResult applied =
      Apply("apps.yml",
            "{{- $apps := dict \"shop_front.v1\" 8081 \"api.v2\" 8082 }}\n"
            "http:\n"
            "  routers:\n"
            "{{- range $name, $port := $apps }}\n"
            "    {{ normalize $name }}:\n"
            "      rule: {{ printf \"Host(`%s.example.org`)\" (normalize $name) | quote }}\n"
            "      service: {{ normalize $name }}\n"
            "{{- end }}\n"
            "  services:\n"
            "{{- range $name, $port := $apps }}\n"
            "    {{ normalize $name }}:\n"
            "      loadBalancer:\n"
            "        servers:\n"
            "          - url: {{ printf \"http://127.0.0.1:%v\" $port }}\n"
            "{{- end }}\n");
  EXPECT_EQ(applied.err, "");
  EXPECT_EQ(applied.status, 0);
  const std::string stored = Stored("dynamic.json");
  for (
      const char* part : {
          R"~("shop-front-v1":{"service":"shop-front-v1","rule":"Host(`shop-front-v1.example.org`)"})~",
          R"~("api-v2":{"service":"api-v2","rule":"Host(`api-v2.example.org`)"})~",
          R"~("servers":[{"url":"http://127.0.0.1:8081"}])~",
          R"~("servers":[{"url":"http://127.0.0.1:8082"}])~",
      }) {
    EXPECT_NE(stored.find(part), std::string::npos) << part << "\nin " << stored;
  }
  EXPECT_EQ(Run({"get", "cpc", "--format", "json"}).out, stored + "\n");
}

// Files refused on the workstation: nothing reaches the controller.
TEST_F(ConfigTest, RefusedFilesSendNothing) {
  ASSERT_TRUE(files_.Write("empty.yml", ""));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;
  };
  const std::string refusal =
      "unable to manage TLS certificates using provider configuration.\n"
      "Please insert your certificates using the command `cvxctl create tls-cert` and remove "
      "them from the configuration file.";
  auto file = [&](const std::string& name, const std::string& content) {
    EXPECT_TRUE(files_.Write(name, content));
    return std::vector<std::string>{"apply", "--file", files_ / name};
  };
  const Case cases[] = {
      {"no file", {"apply"}, "missing file"},
      {"missing file",
       {"apply", "--file", files_ / "nothing.yml"},
       "unable to read file: open " + (files_ / "nothing.yml") + ": no such file or directory"},
      {"static and dynamic keys", file("mixed.yaml", "entryPoints: {}\nhttp: {}\n"),
       "unable to detect configuration type"},
      {"json", file("static.json", "{}"), "unsuported file type \".json\""},
      {"empty file",
       {"apply", "--file", files_ / "empty.yml"},
       "unable to read static configuration: no configuration found in file: " +
           (files_ / "empty.yml")},
      {"typo one level down", file("typo.yaml", "entryPoints:\n  web:\n    adress: \":80\"\n"),
       "unable to read static configuration: field not found, node: adress"},
      {"certificates",
       file("certs.toml", "[[tls.certificates]]\ncertFile = \"/a.crt\"\nkeyFile = \"/a.key\"\n"),
       refusal},
      {"provider file that does not decode",
       file("bad.yaml", "http:\n  routers:\n    r:\n      rules: x\n"),
       "unable to read dynamic configuration: field not found, node: rules"},
  };
  for (const Case& c : cases) {
    const ProcessResult got = Run(c.args);
    EXPECT_EQ(got.err, ErrorLine("apply", c.error)) << c.name;
    EXPECT_EQ(got.status, 1) << c.name;
  }
  EXPECT_EQ(CallLog(), "");
  EXPECT_FALSE(sandbox_.dir.Exists("data/static.json"));

  // A provider file whose tls section holds only options is applied.
  const ProcessResult options =
      Run(file("options.toml", "[tls.options.default]\nsniStrict = true\n"));
  EXPECT_EQ(options.status, 0) << options.err;
}

// Files built to crash or exhaust a reader: each is refused with an error
// that names the file and the limit, the process ends normally and nothing
// is sent.
TEST_F(ConfigTest, HostileFilesAreRefusedAndSendNothing) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
  };
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 10; i++) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; j++) bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
    bomb += "]\n";
  }
  const std::string dotted = "a" + repeat(".a", 11999);
  struct Case {
    const char* name;
    const char* file;
    std::string content;
    std::string error;  // after "unable to decode YAML: " or "... TOML: " and the path
  };
  const Case cases[] = {
      {"anchor inside itself", "self.yaml", "http: &a\n  routers: *a\n",
       "line 2, column 12: anchor \"a\" is used inside the node it names"},
      {"alias bomb", "bomb.yaml", bomb,
       "line 5, column 20: the document expands past 71236 bytes through its aliases"},
      {"deep nesting", "deep.yaml", "http: " + repeat("[", 100000),
       "line 1, column 1006: nested deeper than 1000 levels"},
      {"duplicate key", "twice.yaml", "http: {}\nhttp: {}\n",
       "line 2, column 1: mapping key \"http\" already defined at line 1"},
      {"dotted table", "table.toml", "[" + dotted + "]\n",
       "line 1: dotted key with more than 1000 parts"},
      {"dotted table list", "tables.toml", "[[" + dotted + "]]\n",
       "line 1: dotted key with more than 1000 parts"},
      {"dotted key", "key.toml", dotted + " = 1\n", "line 1: dotted key with more than 1000 parts"},
  };
  for (const Case& c : cases) {
    const ProcessResult got = Apply(c.file, c.content);
    const std::string format = std::string(c.file).ends_with(".toml") ? "TOML" : "YAML";
    const std::string reader = format == "TOML" ? "toml: " : "yaml: ";
    EXPECT_EQ(got.err, ErrorLine("apply", "unable to decode " + format + ": " + reader +
                                              (files_ / c.file) + ": " + c.error))
        << c.name;
    EXPECT_EQ(got.status, 1) << c.name;
  }

  // A plain value where the model wants a list of records would replace the
  // cluster's routing with an empty configuration.
  for (const char* certificates : {"5", "x", "[1, 2]"}) {
    const ProcessResult got =
        Apply("certs.yaml", std::string("tls:\n  certificates: ") + certificates + "\n");
    EXPECT_EQ(got.err, ErrorLine("apply",
                                 "unable to read dynamic configuration: field "
                                 "certificates wants a list of records, not the value " +
                                     std::string(certificates[0] == '['
                                                     ? "\"1,2\""
                                                     : std::string("\"") + certificates + "\"")))
        << certificates;
    EXPECT_EQ(got.status, 1);
  }
  EXPECT_EQ(CallLog(), "");
  EXPECT_FALSE(sandbox_.dir.Exists("data/dynamic.json"));
}

TEST_F(ConfigTest, AnswersTheRecordsCannotHold) {
  // The controller reads its files on every call.
  ASSERT_TRUE(sandbox_.dir.Write("data/static.json", R"({"global":"yes"})"));
  ASSERT_TRUE(sandbox_.dir.Write("data/dynamic.json", R"({"http":{"routers":[]}})"));
  EXPECT_EQ(Run({"get", "sc"}).err,
            ErrorLine("sc",
                      "unable to deserialize static configuration: json: cannot unmarshal string "
                      "into Go struct field Config.global of type static.Global"));
  EXPECT_EQ(Run({"get", "cpc"}).err,
            ErrorLine("cpc",
                      "unable to deserialize dynamic configuration: json: cannot unmarshal array "
                      "into Go struct field DynamicConfiguration.http.routers of type "
                      "map[string]dynamic.Router"));
}

}  // namespace
