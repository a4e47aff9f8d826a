// The node, TLS certificate, ACME certificate and credentials commands run as
// the built program against a running cvxctl-sandbox (over its Unix socket,
// and over loopback with mutual TLS from a profile), with the exact output
// of every format and the error line of every failure. A scripted controller
// stands in where the sandbox cannot give the answer (an empty cluster,
// states it never reports).
#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/api.grpc.pb.h"
#include "client/profile.h"
#include "client/profile_yaml.h"
#include "testing/background.h"
#include "testing/process.h"
#include "testing/silent_server.h"
#include "testing/temp_dir.h"
#include "tlsutil/configurator.h"
#include "tlsutil/generate.h"

namespace {

using namespace std::chrono_literals;
using cvxtest::Background;
using cvxtest::ProcessResult;
using cvxtest::TempDir;
using cvxtest::WaitUntil;

// Builds the exact standard-error line of a failed command: the subcommand as typed (a short name
// like "n" shows as "n"), then the wrapped error text and a newline.
std::string ErrorLine(const std::string& command, const std::string& text) {
  return "cvxctl encountered an error: command " + command + " error: " + text + "\n";
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The next search starts after the inserted text, so a replacement that contains `from` is not
  // replaced again and the loop ends: replacing "ab" by "xab" in "ab" gives "xab".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The next search starts one past the last match, so overlapping matches count: "aaa" holds "aa"
  // twice.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// `text` followed by spaces up to `width` characters: a table cell.
std::string Pad(const std::string& text, std::size_t width) {
  // Text as wide as `width` or wider comes back unchanged; Pad("SANs", 6) gives "SANs" followed by
  // two spaces.
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  // Returns a copy of `a` with `b` appended; the tests use it to put the connection flags after
  // the command words.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps every byte as written, so comparisons see the file exactly.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the built cvxctl with `home` as its configuration directory.
ProcessResult Cvxctl(const std::string& home, const std::vector<std::string>& args) {
  auto program = cvxtest::Cvxctl();
  // A missing program or a failed launch is recorded as a test failure, and an empty result is
  // returned, so the caller's expectations still run and report the mismatch.
  if (!program) {
    ADD_FAILURE() << program.error().message();
    return {};
  }
  // CORVANIX_HOME points the tool at this directory, where it looks up profiles such as
  // "demo.yaml" for --cluster.
  auto result = cvxtest::Run(*program, args, {.env = {"CORVANIX_HOME=" + home}});
  if (!result) {
    ADD_FAILURE() << result.error().message();
    return {};
  }
  return *result;
}

// What one run should print: standard output, and the error line (empty on
// success, which also means status 0).
struct Want {
  std::string out;
  std::string err;
};

void ExpectRun(const ProcessResult& got, const Want& want, const std::string& name) {
  EXPECT_EQ(got.out, want.out) << name;
  EXPECT_EQ(got.err, want.err) << name;
  // Expects status 1 whenever an error line is expected, and 0 otherwise; `name` tags each message
  // with its case.
  EXPECT_EQ(got.status, want.err.empty() ? 0 : 1) << name;
}

// A cvxctl-sandbox process serving cluster "demo" on a Unix socket and on
// 127.0.0.1 with mutual TLS, and a configuration directory holding the
// profile "demo" that reaches it over TLS.
class SandboxTest : public ::testing::Test {
 protected:
  // The steps run in a fixed order: setup writes the bundle and the profile, and the sandbox
  // starts from the bundle on a port the system picks. Its output then gives that port, and only
  // after that is the profile rewritten to point at it.
  void SetUp() override {
    auto program = cvxtest::BuiltProgram("src/sandbox/cvxctl-sandbox");
    ASSERT_TRUE(program) << program.error().message();
    // The operator's first step: the cluster's credentials, its controllers'
    // bundle and the profile. The port is known once the sandbox listens.
    const ProcessResult setup = Run({"setup", "--cluster", "demo", "--swarm.hosts", "127.0.0.1",
                                     "--output", dir_ / "bundle.zip"});
    ASSERT_EQ(setup.status, 0) << setup.err;
    // Listening on port 0 lets the system choose a free port. The sandbox's standard output
    // announces its listeners, and its standard error is the call log that CallLog reads.
    sandbox_ = std::make_unique<Background>(
        std::vector<std::string>{*program, "--bundle", dir_ / "bundle.zip", "--listen",
                                 "127.0.0.1:0", "--socket", dir_ / "cvx.sock", "--data",
                                 dir_ / "data"},
        dir_ / "sandbox.out", dir_ / "sandbox.err");
    ASSERT_GT(sandbox_->pid(), 0);
    // The test waits for the Unix line, then requires the output to start with the TCP line, so
    // both listeners are up and the TCP one was announced first.
    ASSERT_TRUE(WaitUntil(
        [&] { return dir_.Read("sandbox.out").find("listening on unix:") != std::string::npos; },
        30s))
        << dir_.Read("sandbox.err");
    const std::string out = dir_.Read("sandbox.out");
    const std::string prefix = "listening on 127.0.0.1:";
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    port_ = static_cast<std::uint16_t>(std::stoi(out.substr(prefix.size())));

    // The profile that setup stored is read back, its Swarm port is replaced by the sandbox's, and
    // it is stored again, so `--cluster demo` reaches the sandbox over mutual TLS.
    auto profile = client::ReadClusterConfig(home() + "/demo.yaml");
    ASSERT_TRUE(profile) << profile.error().message();
    profile_ = std::move(*profile);
    // setup was given --swarm.hosts, so the profile has a Swarm section to carry the port.
    ASSERT_TRUE(profile_.Swarm);
    profile_.Swarm->Port = port_;
    ASSERT_TRUE(profile_.Store(home() + "/demo.yaml"));
  }

  void TearDown() override {
    // There is nothing to stop when SetUp failed before the sandbox started.
    if (!sandbox_ || sandbox_->pid() <= 0) return;
    // SIGCONT comes first because a stopped process keeps SIGTERM pending until it is continued;
    // the sandbox then has 30 seconds to exit.
    sandbox_->Signal(SIGCONT);
    sandbox_->Signal(SIGTERM);
    EXPECT_TRUE(sandbox_->Wait(30s)) << "the sandbox did not stop";
  }

  std::string home() const { return dir_ / "home"; }
  // These are the two ways to connect: over the sandbox's Unix socket with no profile, or through
  // profile "demo" with mutual TLS on loopback.
  std::vector<std::string> Socket() const { return {"--socket", dir_ / "cvx.sock"}; }
  std::vector<std::string> TLS() const { return {"--cluster", "demo"}; }
  ProcessResult Run(const std::vector<std::string>& args) const { return Cvxctl(home(), args); }
  // The calls the sandbox served, one line each.
  std::string CallLog() const { return dir_.Read("sandbox.err"); }

  // Holds the bundle, the socket, the data directory, the configuration home and the sandbox's
  // output files; `/` joins a path under it.
  TempDir dir_;
  client::ClusterProfile profile_;  // "demo", as setup stored it, with the sandbox's port
  std::unique_ptr<Background> sandbox_;
  std::uint16_t port_ = 0;
};

// Every listing renders a list, so asking any of them for TOML fails with this renderer error.
const std::string kTOMLRefusal = "toml: cannot write a list: a TOML document is a table";

// The sandbox reports one controller, which is the leader, and two proxies, all on 127.0.0.1. Each
// text column is as wide as its widest cell plus two spaces: "controller-1" gives 14.
TEST_F(SandboxTest, GetNodes) {
  const std::string text =
      "ID            NAME                  STATUS  ROLE\n"
      "controller-1  sandbox-controller-1  Ready   controller (Leader)\n"
      "proxy-1       sandbox-proxy-1       Ready   proxy\n"
      "proxy-2       sandbox-proxy-2       Ready   proxy\n";
  // Only the controller reports its reachability: the column is there for
  // every row all the same.
  const std::string details =
      "ID            NAME                  MEMBERSHIP  STATUS  AVAILABILITY  ROLE                 "
      "IP         REACHABILITY\n"
      "controller-1  sandbox-controller-1  Accepted    Ready   Active        controller (Leader)  "
      "127.0.0.1  Reachable\n"
      "proxy-1       sandbox-proxy-1       Accepted    Ready   Active        proxy                "
      "127.0.0.1  \n"
      "proxy-2       sandbox-proxy-2       Accepted    Ready   Active        proxy                "
      "127.0.0.1  \n";
  // JSON keys come from the row's tags, and the detail keys are absent because those fields are
  // empty without --details.
  const std::string json =
      R"~([{"id":"controller-1","name":"sandbox-controller-1","status":"Ready","role":"controller (Leader)"},)~"
      R"~({"id":"proxy-1","name":"sandbox-proxy-1","status":"Ready","role":"proxy"},)~"
      R"~({"id":"proxy-2","name":"sandbox-proxy-2","status":"Ready","role":"proxy"}])~"
      "\n";
  // The proxies have no reachability, so JSON drops that key for them, while the text table above
  // keeps a blank cell.
  const std::string json_details =
      R"~([{"id":"controller-1","name":"sandbox-controller-1","membership":"Accepted","status":"Ready",)~"
      R"~("availability":"Active","role":"controller (Leader)","ip":"127.0.0.1","reachability":"Reachable"},)~"
      R"~({"id":"proxy-1","name":"sandbox-proxy-1","membership":"Accepted","status":"Ready",)~"
      R"~("availability":"Active","role":"proxy","ip":"127.0.0.1"},)~"
      R"~({"id":"proxy-2","name":"sandbox-proxy-2","membership":"Accepted","status":"Ready",)~"
      R"~("availability":"Active","role":"proxy","ip":"127.0.0.1"}])~"
      "\n";
  const std::string yaml =
      "- id: controller-1\n"
      "  name: sandbox-controller-1\n"
      "  status: Ready\n"
      "  role: controller (Leader)\n"
      "- id: proxy-1\n"
      "  name: sandbox-proxy-1\n"
      "  status: Ready\n"
      "  role: proxy\n"
      "- id: proxy-2\n"
      "  name: sandbox-proxy-2\n"
      "  status: Ready\n"
      "  role: proxy\n";

  struct Case {
    const char* name;
    std::vector<std::string> args;
    Want want;
  };
  // The cases mix socket and TLS, long and short names, and both "--format json" and
  // "--format=json"; each failure's error line names the subcommand as typed.
  const Case cases[] = {
      {"text over the socket", Join({"get", "nodes"}, Socket()), {text}},
      {"text over TLS, short name", Join({"get", "n"}, TLS()), {text}},
      {"details", Join({"get", "nodes", "--details"}, Socket()), {details}},
      {"json", Join({"get", "nodes", "--format", "json"}, TLS()), {json}},
      {"json details",
       Join({"get", "nodes", "--details", "--format=json"}, Socket()),
       {json_details}},
      {"yaml", Join({"get", "nodes", "--format", "yaml"}, Socket()), {yaml}},
      {"toml",
       Join({"get", "n", "--format", "toml"}, Socket()),
       {"", ErrorLine("n", "unable to write nodes: " + kTOMLRefusal)}},
      {"unknown format",
       Join({"get", "nodes", "--format", "xml"}, Socket()),
       {"", ErrorLine("nodes", "unable to write nodes: no renderer found for \"xml\"")}},
  };
  for (const Case& c : cases) ExpectRun(Run(c.args), c.want, c.name);
}

TEST_F(SandboxTest, DeleteNode) {
  // proxy-1 is deleted over TLS, and the listing over the socket shows the two remaining nodes. A
  // second delete returns the server's NotFound under "unable to delete node".
  ExpectRun(Run(Join({"delete", "node", "--id", "proxy-1"}, TLS())), {}, "delete");
  ExpectRun(Run(Join({"get", "nodes"}, Socket())),
            {"ID            NAME                  STATUS  ROLE\n"
             "controller-1  sandbox-controller-1  Ready   controller (Leader)\n"
             "proxy-2       sandbox-proxy-2       Ready   proxy\n"},
            "after delete");
  ExpectRun(Run(Join({"delete", "n", "--id", "proxy-1"}, Socket())),
            {"", ErrorLine("n",
                           "unable to delete node: rpc error: code = NotFound desc = node "
                           "\"proxy-1\" not found")},
            "delete again");
}

// A certificate and its key made by openssl: `names` become its alternative
// names, the first one also its common name.
struct OpensslCert {
  std::string cert, key;
};
// `names` must not be empty, since names[0] becomes the common name; with {"a","b"} the extension
// reads "DNS:a,DNS:b".
OpensslCert MakeCert(const TempDir& dir, const std::string& stem,
                     const std::vector<std::string>& names) {
  std::string sans;
  for (const auto& n : names) sans += (sans.empty() ? "DNS:" : ",DNS:") + n;
  const std::string cert = dir / (stem + ".crt"), key = dir / (stem + ".key");
  // The paths sit in single quotes for the shell, and 2>&1 brings openssl's error text into
  // `output` for the failure message.
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -keyout '" +
      key + "' -out '" + cert + "' -subj '/CN=" + names[0] + "' -addext 'subjectAltName=" + sans +
      "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string output;
  char buf[512];
  // The pipe is read to its end before pclose collects the exit status.
  for (std::size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
  EXPECT_TRUE(p && pclose(p) == 0) << output;
  return {ReadFile(cert), ReadFile(key)};
}

TEST_F(SandboxTest, TLSCertificates) {
  std::vector<std::string> names = {"many.example"};
  // The names are many.example and svc-01.corvanix.example to svc-05.corvanix.example, and all of
  // them become alternative names.
  for (int i = 1; i <= 5; ++i) names.push_back("svc-0" + std::to_string(i) + ".corvanix.example");
  const OpensslCert many = MakeCert(dir_, "many", names);
  const OpensslCert one = MakeCert(dir_, "one", {"one.example"});
  std::string sans;
  // The expected cell joins the names after the first. Five names of 23 characters and four commas
  // make 119 characters, so the text table shows the first 77 and "...", 80 in all.
  for (std::size_t i = 1; i < names.size(); ++i) sans += (i > 1 ? "," : "") + names[i];
  // Guards that the list really exceeds the limit, so the truncated case is exercised.
  ASSERT_GT(sans.size(), 77u);
  const std::string cut = sans.substr(0, 77) + "...";

  // Files for one, the PEM texts themselves for the other.
  ExpectRun(
      Run(Join({"create", "tls-cert", "--cert", dir_ / "many.crt", "--key", dir_ / "many.key"},
               Socket())),
      {}, "create from files");
  // one.cert and one.key hold PEM text rather than paths; --isdefault makes it the default
  // certificate, which JSON shows as "default":true.
  ExpectRun(Run(Join({"create", "tc", "--cert", one.cert, "--key", one.key, "--isdefault"}, TLS())),
            {}, "create from contents");
  // The sandbox logs one " AddTLSCertificate from " line per served call, so two calls reached it.
  EXPECT_EQ(Count(CallLog(), " AddTLSCertificate from "), 2u) << CallLog();

  // Identifiers and dates are the cluster's; read them from the JSON form.
  const ProcessResult listed = Run(Join({"get", "tc", "--format", "json"}, Socket()));
  std::smatch m;
  // Captures the two 16-hex-digit IDs and the two 20-character dates (19 characters plus "Z"), and
  // requires "many" to come before "one".
  const std::regex shape(
      R"~(\[\{"id":"([0-9a-f]{16})","common_name":"many.example","sans":"[^"]*","not_after":"([-0-9T:]{19}Z)","store":"default","default":false\},)~"
      R"~(\{"id":"([0-9a-f]{16})","common_name":"one.example","sans":"","not_after":"([-0-9T:]{19}Z)","store":"default","default":true\}\]\n)~");
  ASSERT_TRUE(std::regex_match(listed.out, m, shape)) << listed.out << listed.err;
  // The tokens below are as wide as what replaces them, so that the
  // expected columns line up as written.
  auto fill = [&](std::string s) {
    // The placeholders are 16 characters for an ID and 20 for a date, the widths of the captured
    // values.
    s = Replace(s, "ID_MANY_________", m[1]);
    s = Replace(s, "NOT_AFTER_MANY______", m[2]);
    s = Replace(s, "ID_ONE__________", m[3]);
    return Replace(s, "NOT_AFTER_ONE_______", m[4]);
  };

  auto text = [&](const std::string& many_cell) {
    // The "many" cell (80 or 119 characters) is the widest of its column. The "one" certificate
    // has no other names, so its cell is padding only.
    const std::size_t w = many_cell.size() + 2;  // the widest SANs cell, padded
    return fill("ID                CN            " + Pad("SANs", w) +
                "NOT AFTER             STORE    DEFAULT\n"
                "ID_MANY_________  many.example  " +
                Pad(many_cell, w) +
                "NOT_AFTER_MANY______  default  false\n"
                "ID_ONE__________  one.example   " +
                Pad("", w) + "NOT_AFTER_ONE_______  default  true\n");
  };
  const std::string json =
      fill(R"~([{"id":"ID_MANY_________","common_name":"many.example","sans":")~" + sans +
           R"~(","not_after":"NOT_AFTER_MANY______","store":"default","default":false},)~"
           R"~({"id":"ID_ONE__________","common_name":"one.example","sans":"",)~"
           R"~("not_after":"NOT_AFTER_ONE_______","store":"default","default":true}])~"
           "\n");
  const std::string yaml = fill(
      "- id: ID_MANY_________\n"
      "  common_name: many.example\n"
      "  sans: " +
      sans +
      "\n"
      "  not_after: \"NOT_AFTER_MANY______\"\n"
      "  store: default\n"
      "  default: false\n"
      "- id: ID_ONE__________\n"
      "  common_name: one.example\n"
      "  sans: \"\"\n"
      "  not_after: \"NOT_AFTER_ONE_______\"\n"
      "  store: default\n"
      "  default: true\n");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    Want want;
  };
  // Only text without --notrunc cuts the names; --notrunc, JSON and YAML all carry the full 119
  // characters.
  const Case cases[] = {
      {"text cuts the names", Join({"get", "tls-certs"}, Socket()), {text(cut)}},
      {"notrunc", Join({"get", "tc", "--notrunc"}, TLS()), {text(sans)}},
      {"json never cuts", Join({"get", "tc", "--format", "json"}, Socket()), {json}},
      {"yaml never cuts", Join({"get", "tc", "--format", "yaml"}, Socket()), {yaml}},
      {"toml",
       Join({"get", "tc", "--format", "toml"}, Socket()),
       {"", ErrorLine("tc", "unable to write certs: " + kTOMLRefusal)}},
  };
  for (const Case& c : cases) ExpectRun(Run(c.args), c.want, c.name);

  // m[1] is the many certificate's ID; deleting it leaves only the one certificate.
  ExpectRun(Run(Join({"delete", "tc", "--id", m[1]}, Socket())), {}, "delete");
  const ProcessResult after = Run(Join({"get", "tc", "--format", "json"}, Socket()));
  // Exactly one certificate is left, and its ID is m[3]; a second delete of m[1] then returns the
  // server's NotFound.
  EXPECT_EQ(Count(after.out, "\"id\":"), 1u) << after.out;
  EXPECT_EQ(Count(after.out, m[3]), 1u) << after.out;
  ExpectRun(Run(Join({"delete", "tls-cert", "--id", m[1]}, Socket())),
            {"", ErrorLine("tls-cert",
                           "unable to delete TLS certificate: rpc error: code = "
                           "NotFound desc = certificate \"" +
                               std::string(m[1]) + "\" not found")},
            "delete again");
}

TEST_F(SandboxTest, CreateTLSCertificateRefusesBadPairsLocally) {
  // a and b are separate certificates, so a's certificate with b's key makes a mismatched pair.
  const OpensslCert a = MakeCert(dir_, "a", {"a.example"});
  const OpensslCert b = MakeCert(dir_, "b", {"b.example"});
  // Writing sub/x creates the directory sub, which serves as a certificate path that is a
  // directory.
  ASSERT_TRUE(dir_.Write("sub/x", ""));
  const std::string crt = dir_ / "a.crt", key = dir_ / "b.key", sub = dir_ / "sub";
  const std::string fifo = dir_ / "fifo";
  // A FIFO with no writer, given as a key path.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string mismatch =
      "invalid TLS certificate: tls: private key does not match public key";

  struct Case {
    const char* name;
    std::string cert, key;
    std::string want;
  };
  const Case cases[] = {
      {"key of another certificate", crt, key,
       "unable to read certificate and key from files \"" + crt + "\" and \"" + key +
           "\": " + mismatch},
      // Key material given on the command line never shows in a message.
      {"key content of another certificate", crt, b.key,
       "unable to read certificate and key from files \"" + crt +
           "\" and \"[redacted]\": " + mismatch},
      {"certificate is a directory", sub, key,
       "unable to read certificate and key from files \"" + sub + "\" and \"" + key +
           "\": unable to read certificate \"" + sub + "\": read " + sub + ": is a directory"},
      // Read whole, so only regular files: a device or a FIFO would never end.
      {"certificate is an endless device", "/dev/zero", key,
       "unable to read certificate and key from files \"/dev/zero\" and \"" + key +
           "\": unable to read certificate \"/dev/zero\": read /dev/zero: not a regular file"},
      {"key is a FIFO", crt, fifo,
       "unable to read certificate and key from files \"" + crt + "\" and \"" + fifo +
           "\": unable to read key \"" + fifo + "\": read " + fifo + ": not a regular file"},
  };
  for (const Case& c : cases) {
    ExpectRun(Run(Join({"create", "tls-cert", "--cert", c.cert, "--key", c.key}, Socket())),
              {"", ErrorLine("tls-cert", c.want)}, c.name);
  }
  // No case reached the sandbox, because the tool checks the pair before any call.
  EXPECT_EQ(Count(CallLog(), " AddTLSCertificate from "), 0u) << CallLog();
  // Listing an empty store prints "[]".
  ExpectRun(Run(Join({"get", "tc", "--format", "json"}, Socket())), {"[]\n"}, "nothing added");
}

TEST_F(SandboxTest, GetACMECertificates) {
  // many lists many.example first, then host-10.acme.example to host-15.acme.example, each 20
  // characters long. `sans` holds only the hosts: 6 × 20 characters plus 5 commas make 125.
  std::string many = R"~("many.example")~";
  std::string sans;
  for (int i = 10; i < 16; ++i) {
    const std::string n = "host-" + std::to_string(i) + ".acme.example";
    many += ",\"" + n + "\"";
    sans += (sans.empty() ? "" : ",") + n;
  }
  // The certificates are written into the sandbox's data directory after SetUp started it, and the
  // expected listing is built from this file.
  ASSERT_TRUE(dir_.Write(
      "data/acme-certificates.json",
      R"~([{"id":"acme-1","cn":"one.example","sans":["one.example"],"not_after":"2031-01-01T00:00:00Z","resolver_name":"le"},)~"
      R"~({"id":"acme-2","cn":"abc.example","sans":["a","b","c"],"not_after":"2031-02-01T00:00:00Z"},)~"
      R"~({"id":"acme-3","cn":"many.example","sans":[)~" +
          many + R"~(],"not_after":"2031-03-01T00:00:00Z"}])~"));
  // 125 characters exceed 77, so the text table shows 77 characters followed by "...".
  ASSERT_GT(sans.size(), 77u);
  const std::string cut = sans.substr(0, 77) + "...";

  // Dropping the first name leaves acme-1 with "" and acme-2 with "b,c"; the "many" cell is the
  // widest of the column.
  auto text = [&](const std::string& many_cell) {
    const std::size_t w = many_cell.size() + 2;  // the widest SANS cell, padded
    return "ID      CN            " + Pad("SANS", w) + "NOT AFTER\n" + "acme-1  one.example   " +
           Pad("", w) + "2031-01-01T00:00:00Z\n" + "acme-2  abc.example   " + Pad("b,c", w) +
           "2031-02-01T00:00:00Z\n" + "acme-3  many.example  " + Pad(many_cell, w) +
           "2031-03-01T00:00:00Z\n";
  };
  // The JSON keys are the field names as declared, unlike the lower-case tags of the node rows.
  const std::string json =
      R"~([{"ID":"acme-1","CN":"one.example","SANS":"","NotAfter":"2031-01-01T00:00:00Z"},)~"
      R"~({"ID":"acme-2","CN":"abc.example","SANS":"b,c","NotAfter":"2031-02-01T00:00:00Z"},)~"
      R"~({"ID":"acme-3","CN":"many.example","SANS":")~" +
      sans +
      R"~(","NotAfter":"2031-03-01T00:00:00Z"}])~"
      "\n";
  const std::string yaml =
      "- id: acme-1\n"
      "  cn: one.example\n"
      "  sans: \"\"\n"
      "  notafter: \"2031-01-01T00:00:00Z\"\n"
      "- id: acme-2\n"
      "  cn: abc.example\n"
      "  sans: b,c\n"
      "  notafter: \"2031-02-01T00:00:00Z\"\n"
      "- id: acme-3\n"
      "  cn: many.example\n"
      "  sans: " +
      sans +
      "\n"
      "  notafter: \"2031-03-01T00:00:00Z\"\n";

  struct Case {
    const char* name;
    std::vector<std::string> args;
    Want want;
  };
  // Only text without --notrunc cuts the names; the TOML error is wrapped as "unable to get ACME
  // certificates".
  const Case cases[] = {
      {"text", Join({"get", "acme-certs"}, Socket()), {text(cut)}},
      {"notrunc", Join({"get", "ac", "--notrunc"}, TLS()), {text(sans)}},
      {"json", Join({"get", "ac", "--format", "json"}, Socket()), {json}},
      {"yaml", Join({"get", "ac", "--format", "yaml"}, TLS()), {yaml}},
      {"toml",
       Join({"get", "ac", "--format", "toml"}, Socket()),
       {"", ErrorLine("ac", "unable to get ACME certificates: " + kTOMLRefusal)}},
  };
  for (const Case& c : cases) ExpectRun(Run(c.args), c.want, c.name);
}

TEST_F(SandboxTest, CreateCredentialsChecksSettingsBeforeConnecting) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string want;
  };
  // Each case fails in Validate, and its order picks the message. "bare kubernetes" reports the
  // missing path before the namespace, and "kubernetes and swarm" reports the conflict even though
  // the namespace is missing too.
  const Case cases[] = {
      {"on-premise alone",
       {"--onpremise.hosts", "10.0.0.1"},
       "at least one platform must be configured"},
      {"bare kubernetes", {"--kubernetes"}, "missing a kubernetes config path"},
      {"kubernetes and swarm",
       {"--kubernetes.kubeconfig", "k", "--swarm.hosts", "h"},
       "swarm and kubernetes cannot be selected at the same time"},
      {"bare swarm", {"--swarm"}, "missing swarm API hosts"},
      {"port out of range",
       {"--swarm.hosts", "h", "--swarm.port", "70000"},
       "invalid swarm port 70000: it must be between 0 and 65535"},
  };
  for (const Case& c : cases) {
    // Every case adds --socket, so a connection would be possible; the error still comes from
    // validation.
    ExpectRun(Run(Join(Join({"create", "credentials"}, c.args), Socket())),
              {"", ErrorLine("credentials", "unable to validate configuration: " + c.want)},
              c.name);
  }
  // The credentials would become a profile that overwrites the tool
  // configuration.
  ExpectRun(
      Run(Join({"create", "credentials", "--cluster", "config", "--swarm.hosts", "h"}, Socket())),
      {"", ErrorLine("credentials",
                     "unable to validate configuration: invalid cluster name \"config\": "
                     "it is reserved for the tool configuration")},
      "cluster named as the tool configuration");
  // None of the refused settings produced a CreateCredentials call.
  EXPECT_EQ(Count(CallLog(), " CreateCredentials from "), 0u) << CallLog();

  // A valid name with no profile in home and no --socket cannot connect, and the message names the
  // profile path that was looked up.
  ExpectRun(
      Run({"create", "c", "--cluster", "elsewhere", "--swarm.hosts", "h"}),
      {"", ErrorLine("c", "unable to connect to the cvxctl API: unable to find config \"" + home() +
                              "/elsewhere.yaml\" and failed to connect to socket: unable "
                              "to find a valid socket")},
      "no profile and no socket");
}

TEST_F(SandboxTest, CreatedCredentialsReachTheCluster) {
  const std::string port = std::to_string(port_);
  const ProcessResult created =
      Run(Join({"create", "cred", "--cluster", "demo", "--swarm.hosts", "127.0.0.1, 10.0.0.2",
                "--swarm.port", port, "--onpremise"},
               Socket()));
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.err, "");
  EXPECT_EQ(Count(CallLog(), " CreateCredentials from "), 1u) << CallLog();

  // A profile as the store would write it, with the material just issued.
  client::ClusterProfile profile;
  ASSERT_TRUE(client::DecodeYAML(created.out, profile));
  // Re-encoding the decoded output gives the same bytes, so the printed text is exactly the
  // store's YAML.
  EXPECT_EQ(client::EncodeYAML(profile).value(), created.out);
  EXPECT_EQ(profile.ClusterName, "demo");
  ASSERT_TRUE(profile.TLS);
  // The CA is the same as in setup's profile, but the certificate is new, and its key matches it.
  EXPECT_EQ(profile.TLS->CA, profile_.TLS->CA);
  EXPECT_NE(profile.TLS->Cert, profile_.TLS->Cert);
  EXPECT_TRUE(tlsutil::X509KeyPair(profile.TLS->Cert, profile.TLS->Key));
  EXPECT_FALSE(profile.Kubernetes);
  ASSERT_TRUE(profile.Swarm && profile.OnPremise);
  EXPECT_EQ(*profile.Swarm,
            (client::SwarmProfile{{"127.0.0.1", " 10.0.0.2"}, static_cast<std::uint16_t>(port_)}));
  // The bare --onpremise section comes out with one empty host and port 55055.
  EXPECT_EQ(*profile.OnPremise, (client::OnPremiseProfile{{""}, 55055}));
  // The output starts with the cluster name and the TLS section, with the certificate written as a
  // YAML block.
  EXPECT_EQ(created.out.rfind("cluster_name: demo\ntls:\n  cert: |\n    -----BEGIN CERTIFICATE", 0),
            0u)
      << created.out;

  // Saved and imported on another workstation, it reaches the cluster with
  // the new credentials alone.
  TempDir elsewhere;
  ASSERT_TRUE(elsewhere.Write("demo-credentials.yaml", created.out));
  // Imported into a fresh home, the profile is stored byte for byte and lets `get nodes` reach the
  // sandbox: a header and three nodes make four lines.
  ExpectRun(Cvxctl(elsewhere / "home",
                   {"cluster", "import", "--file", elsewhere / "demo-credentials.yaml"}),
            {"Cluster \"demo\" imported\n"}, "import");
  EXPECT_EQ(elsewhere.Read("home/demo.yaml"), created.out);
  const ProcessResult nodes = Cvxctl(elsewhere / "home", {"get", "nodes", "--cluster", "demo"});
  EXPECT_EQ(nodes.status, 0) << nodes.err;
  EXPECT_EQ(Count(nodes.out, "\n"), 4u) << nodes.out;
}

// An interrupt while the cluster does not answer ends the command at once
// with the call's cancellation, not after the 30-second deadline.
TEST_F(SandboxTest, InterruptCancelsAStalledCall) {
  // The silent server accepts the connection but never answers a call.
  cvxtest::SilentServer silent(dir_ / "silent.sock");
  ASSERT_TRUE(silent.ok());
  auto program = cvxtest::Cvxctl();
  ASSERT_TRUE(program);
  // Runs the tool in the background with its output going into files, so the test can signal it in
  // the middle of the call.
  Background run({*program, "get", "nodes", "--socket", dir_ / "silent.sock"}, dir_ / "run.out",
                 dir_ / "run.err", {"CORVANIX_HOME=" + home()});
  ASSERT_GT(run.pid(), 0);

  // Once SIGINT is blocked in the main thread the command has made its
  // context (nothing blocks it earlier, and it stays blocked from then on):
  // the signal cancels the context instead of killing the process.
  const std::string status_file = "/proc/" + std::to_string(run.pid()) + "/status";
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string status = ReadFile(status_file);
        const auto at = status.find("SigBlk:\t");
        // The SigBlk field is 16 hex digits after its 8-character label; SIGINT is signal 2, so it
        // is bit 1, mask 0x2.
        return at != std::string::npos &&
               (std::stoull(status.substr(at + 8, 16), nullptr, 16) & (1u << (SIGINT - 1))) != 0;
      },
      30s));
  // Into the call, which the server never answers.
  ASSERT_TRUE(silent.WaitForBytesBeyond(0, 30s)) << ReadFile(dir_ / "run.err");
  // A zero wait only checks: the tool must still be running, stuck in the call.
  EXPECT_FALSE(run.Wait(0ms)) << "ended before the interrupt: " << ReadFile(dir_ / "run.err");

  // The tool must end within 10 seconds of the signal, well before the 30-second deadline; the
  // 20-second wait keeps a hung run from blocking the test.
  const auto interrupted = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.Signal(SIGINT));
  const auto status = run.Wait(20s);
  ASSERT_TRUE(status) << "still running after the interrupt";
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 10s);
  // A normal exit with status 1 shows the signal was handled rather than fatal, and the error line
  // is the call's cancellation.
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(ReadFile(dir_ / "run.out"), "");
  EXPECT_EQ(ReadFile(dir_ / "run.err"),
            ErrorLine("nodes",
                      "unable to get nodes: rpc error: code = Canceled desc = context canceled"));
}

// A controller whose node list the test chooses.
class ScriptedController final : public API::Service {
 public:
  // Answers each GetNodes with the stored response; every other method keeps the generated
  // service's default.
  explicit ScriptedController(GetNodesResponse nodes) : nodes_(std::move(nodes)) {}
  grpc::Status GetNodes(grpc::ServerContext*, const GetNodesRequest*,
                        GetNodesResponse* response) override {
    *response = nodes_;
    return grpc::Status::OK;
  }

 private:
  GetNodesResponse nodes_;
};

// Runs get nodes with `args` against a controller answering `nodes`.
ProcessResult GetNodesFrom(const GetNodesResponse& nodes, const std::vector<std::string>& args) {
  // A fresh directory per call holds the socket and an empty configuration home.
  TempDir dir;
  // The controller is declared before the server, so it is destroyed after the server has stopped
  // using it.
  ScriptedController controller(nodes);
  grpc::ServerBuilder builder;
  // A Unix socket without TLS, which the tool reaches with --socket.
  builder.AddListeningPort("unix:" + (dir / "c.sock"), grpc::InsecureServerCredentials());
  builder.RegisterService(&controller);
  auto server = builder.BuildAndStart();
  if (!server) {
    ADD_FAILURE() << "the scripted controller did not start";
    return {};
  }
  ProcessResult r =
      Cvxctl(dir / "home", Join(Join({"get", "nodes"}, args), {"--socket", dir / "c.sock"}));
  // The server stops once the run has ended, before the controller and the directory go.
  server->Shutdown();
  return r;
}

TEST(ScriptedNodesTest, AnswersTheSandboxNeverGives) {
  GetNodesResponse states;
  // Each added node is named after its ID, with role "manager" on the leader and "worker" on the
  // others.
  auto add = [&](const char* id, const char* status, const char* ip, bool leader) {
    ::Node* n = states.add_nodes();
    n->set_id(id);
    n->set_name(id);
    n->set_status(status);
    n->set_role(leader ? "manager" : "worker");
    n->set_ip(ip);
    n->set_is_leader(leader);
  };
  // The statuses use three spellings that title-casing turns into "Ready", "Down_state" and
  // "Not-Reachable"; only n2 has an IP.
  add("n1", "READY", "", true);
  add("n2", "down_state", "10.0.0.2", false);
  add("n3", "not-reachable", "", false);

  struct Case {
    const char* name;
    GetNodesResponse nodes;
    std::vector<std::string> args;
    std::string want;
  };
  // An empty answer still prints the header in text, each column as wide as its title plus two,
  // and "[]" in JSON and YAML.
  const Case cases[] = {
      {"empty text", {}, {}, "ID  NAME  STATUS  ROLE\n"},
      {"empty json", {}, {"--format", "json"}, "[]\n"},
      {"empty yaml", {}, {"--format", "yaml"}, "[]\n"},
      {"states",
       states,
       {},
       "ID  NAME  STATUS         ROLE\n"
       "n1  n1    Ready          manager (Leader)\n"
       "n2  n2    Down_state     worker\n"
       "n3  n3    Not-Reachable  worker\n"},
      // One node has an IP: the column shows, empty for the others. No node
      // has the other details: their columns stay away.
      {"one IP",
       states,
       {"--details"},
       "ID  NAME  STATUS         ROLE              IP\n"
       "n1  n1    Ready          manager (Leader)  \n"
       "n2  n2    Down_state     worker            10.0.0.2\n"
       "n3  n3    Not-Reachable  worker            \n"},
  };
  // Each case starts its own scripted controller and configuration home.
  for (const Case& c : cases) ExpectRun(GetNodesFrom(c.nodes, c.args), {c.want}, c.name);
}

}  // namespace
