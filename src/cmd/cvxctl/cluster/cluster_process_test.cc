// The `cluster` commands run as the built program, with a temporary
// configuration directory: exit status, the exact lines printed, and the
// files left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using cvxtest::ProcessResult;
using cvxtest::RunOptions;
using cvxtest::TempDir;

// PEM blocks of the right types: profiles are checked for the block types
// only, so the bodies need not be real certificates.
const std::string kTLS =
    "tls:\n"
    "  ca: |\n"
    "    -----BEGIN CERTIFICATE-----\n"
    "    MIIC\n"
    "    -----END CERTIFICATE-----\n"
    "  key: |\n"
    "    -----BEGIN EC PRIVATE KEY-----\n"
    "    MHcC\n"
    "    -----END EC PRIVATE KEY-----\n"
    "  cert: |\n"
    "    -----BEGIN CERTIFICATE-----\n"
    "    MIIB\n"
    "    -----END CERTIFICATE-----\n";

// A profile as an operator may receive it: keys in another order than the
// store writes them, a flow-style list, and `extra` lines appended.
std::string Source(const std::string& port, const std::string& extra = "") {
  return "swarm: {port: " + port + ", hosts: [10.0.0.1]}\n" + kTLS + "cluster_name: prod\n" + extra;
}

// What the store writes for Source(port), whatever extra lines it had.
std::string Stored(const std::string& port) {
  return "cluster_name: prod\n"
         "tls:\n"
         "  cert: |\n"
         "    -----BEGIN CERTIFICATE-----\n"
         "    MIIB\n"
         "    -----END CERTIFICATE-----\n"
         "  key: |\n"
         "    -----BEGIN EC PRIVATE KEY-----\n"
         "    MHcC\n"
         "    -----END EC PRIVATE KEY-----\n"
         "  ca: |\n"
         "    -----BEGIN CERTIFICATE-----\n"
         "    MIIC\n"
         "    -----END CERTIFICATE-----\n"
         "swarm:\n"
         "  hosts:\n"
         "    - 10.0.0.1\n"
         "  port: " +
         port + "\n";
}

std::string ErrorLine(const std::string& command, const std::string& text) {
  return "cvxctl encountered an error: command " + command + " error: " + text + "\n";
}

// Runs cvxctl with `home` as the configuration directory.
ProcessResult Cvxctl(const std::string& home, const std::vector<std::string>& args,
                     RunOptions options = {}) {
  auto program = cvxtest::Cvxctl();
  if (!program) {
    ADD_FAILURE() << program.error().message();
    return {};
  }
  options.env.push_back("CORVANIX_HOME=" + home);
  auto result = cvxtest::Run(*program, args, options);
  if (!result) {
    ADD_FAILURE() << result.error().message();
    return {};
  }
  return *result;
}

// Checks a whole run: status and both streams.
void ExpectRun(const ProcessResult& got, int status, const std::string& out,
               const std::string& err) {
  EXPECT_EQ(got.status, status);
  EXPECT_EQ(got.out, out);
  EXPECT_EQ(got.err, err);
}

TEST(ClusterGetTest, FailsWithoutConfigurationDirectory) {
  TempDir root;
  const std::string home = root / "fresh";
  ExpectRun(
      Cvxctl(home, {"cluster", "get"}), 1, "",
      ErrorLine("get", "unable to find clusters: lstat " + home + ": no such file or directory"));
}

TEST(ClusterGetTest, ListsProfilesAndMarksTheDefault) {
  struct Case {
    std::string label;
    std::vector<std::string> files;
    std::string config;  // content of config.yaml; none when empty
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no profile prints nothing", {}, "", ""},
      {"no default.yaml: no mark", {"a.yaml", "b.yaml"}, "", "a\nb\n"},
      {"default.yaml is the default when none is set",
       {"a.yaml", "b.yaml", "default.yaml"},
       "",
       "a\nb\ndefault*\n"},
      {"config.yaml names the default",
       {"a.yaml", "b.yaml", "default.yaml"},
       "cluster: b\n",
       "a\nb*\ndefault\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir home;
    for (const std::string& file : c.files) ASSERT_TRUE(home.Write(file, "cluster_name: x\n"));
    if (!c.config.empty()) {
      ASSERT_TRUE(home.Write("config.yaml", c.config));
    }
    ExpectRun(Cvxctl(home.path(), {"cluster", "get"}), 0, c.want, "");
  }
}

TEST(ClusterUseTest, SetsTheDefaultClusterOfTheListing) {
  struct Case {
    std::string label;
    std::vector<std::string> args;  // after "cluster use"
    std::vector<std::string> env;
    int status;
    std::string out;
    std::string err;
    std::string get;  // what `cluster get` prints afterwards
  };
  const std::string kUnmarked = "a\nb\n";
  const std::vector<Case> cases = {
      {"known name",
       {"--name", "b"},
       {},
       0,
       "Cluster context has been set to \"b\"\n",
       "",
       "a\nb*\n"},
      {"name from the environment when no argument is given",
       {},
       {"CORVANIX_NAME=b"},
       0,
       "Cluster context has been set to \"b\"\n",
       "",
       "a\nb*\n"},
      {"a file of another extension is no profile",
       {"--name", "x"},
       {},
       1,
       "",
       ErrorLine("use", "cluster \"x\" does not exists"),
       kUnmarked},
      {"the tool configuration is no profile",
       {"--name", "config"},
       {},
       1,
       "",
       ErrorLine("use", "cluster \"config\" does not exists"),
       kUnmarked},
      {"unknown name",
       {"--name", "nope"},
       {},
       1,
       "",
       ErrorLine("use", "cluster \"nope\" does not exists"),
       kUnmarked},
      {"names compare case-sensitively",
       {"--name", "B"},
       {},
       1,
       "",
       ErrorLine("use", "cluster \"B\" does not exists"),
       kUnmarked},
      {"no name means default, which must be listed",
       {},
       {},
       1,
       "",
       ErrorLine("use", "cluster \"default\" does not exists"),
       kUnmarked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir home;
    for (const char* file : {"a.yaml", "b.yaml", "x.txt", ".a.yaml.tmp-0a1b2c3d"}) {
      ASSERT_TRUE(home.Write(file, ""));
    }
    std::vector<std::string> args = {"cluster", "use"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ExpectRun(Cvxctl(home.path(), args, {.env = c.env}), c.status, c.out, c.err);
    ExpectRun(Cvxctl(home.path(), {"cluster", "get"}), 0, c.get, "");
  }
}

TEST(ClusterImportTest, StoresTheProfileUnderItsClusterName) {
  TempDir files;
  ASSERT_TRUE(files.Write("exported.yml", Source("443")));
  ASSERT_TRUE(files.Write("extra.yml", Source("443", "extra: 1\nnotes:\n  owner: ops\n")));
  ASSERT_TRUE(files.Write("no-platform.yml", kTLS + "cluster_name: prod\n"));
  const std::string swarm = "swarm: {port: 443, hosts: [10.0.0.1]}\n";
  ASSERT_TRUE(files.Write("config.yml", swarm + kTLS + "cluster_name: config\n"));
  ASSERT_TRUE(files.Write("nul.yml", swarm + kTLS + "cluster_name: \"esc\\0aped\"\n"));

  struct Case {
    std::string label;
    std::vector<std::string> args;  // after "cluster import"
    std::vector<std::string> env;
    std::string err;  // empty when the import succeeds
  };
  const std::vector<Case> cases = {
      {"file name differs from cluster_name", {"--file", files / "exported.yml"}, {}, ""},
      {"unknown keys are accepted and dropped", {"--file", files / "extra.yml"}, {}, ""},
      {"environment references in the path",
       {"--file", "$SRC/exported.yml"},
       {"SRC=" + files.path()},
       ""},
      {"no file given",
       {},
       {},
       ErrorLine("import", "unable to find file to import: stat: no such file or directory")},
      {"missing file",
       {"--file", files / "none.yml"},
       {},
       ErrorLine("import", "unable to find file to import: stat " + (files / "none.yml") +
                               ": no such file or directory")},
      {"invalid profile",
       {"--file", files / "no-platform.yml"},
       {},
       ErrorLine("import", "invalid configuration: missing valid platform")},
      {"cluster named as the tool configuration",
       {"--file", files / "config.yml"},
       {},
       ErrorLine("import",
                 "invalid cluster name \"config\": it is reserved for the tool configuration")},
      {"NUL in the cluster name",
       {"--file", files / "nul.yml"},
       {},
       ErrorLine("import",
                 "invalid configuration: invalid cluster name \"esc\\x00aped\": it must not "
                 "contain control characters")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir home;
    std::vector<std::string> args = {"cluster", "import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult got = Cvxctl(home.path(), args, {.env = c.env});
    if (!c.err.empty()) {
      ExpectRun(got, 1, "", c.err);
      EXPECT_EQ(home.List(), std::vector<std::string>{});
      continue;
    }
    ExpectRun(got, 0, "Cluster \"prod\" imported\n", "");
    // Only the profile: the default cluster is not touched.
    EXPECT_EQ(home.List(), std::vector<std::string>{"prod.yaml"});
    EXPECT_EQ(home.Read("prod.yaml"), Stored("443"));
  }
}

TEST(ClusterImportTest, ReplacesAnExistingProfileOnlyWithForce) {
  TempDir home;
  TempDir files;
  const std::string source = files / "prod.yml";
  ASSERT_TRUE(files.Write("prod.yml", Source("443")));
  ExpectRun(Cvxctl(home.path(), {"cluster", "import", "--file", source}), 0,
            "Cluster \"prod\" imported\n", "");

  ASSERT_TRUE(files.Write("prod.yml", Source("8443")));
  ExpectRun(Cvxctl(home.path(), {"cluster", "import", "--file", source}), 1, "",
            ErrorLine("import",
                      "a configuration with the same name already exists, use --force to "
                      "override it"));
  EXPECT_EQ(home.Read("prod.yaml"), Stored("443"));

  ExpectRun(Cvxctl(home.path(), {"cluster", "import", "--file", source, "--force"}), 0,
            "Cluster \"prod\" imported\n", "");
  EXPECT_EQ(home.Read("prod.yaml"), Stored("8443"));
}

TEST(ClusterImportTest, FailedWriteKeepsTheEarlierProfile) {
  TempDir home;
  TempDir files;
  const std::string source = files / "prod.yml";
  ASSERT_TRUE(files.Write("prod.yml", Source("443")));
  ExpectRun(Cvxctl(home.path(), {"cluster", "import", "--file", source}), 0,
            "Cluster \"prod\" imported\n", "");

  // The new profile cannot be written past 64 bytes.
  ASSERT_TRUE(files.Write("prod.yml", Source("8443")));
  const ProcessResult got = Cvxctl(home.path(), {"cluster", "import", "--file", source, "--force"},
                                   {.file_size_limit = 64});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "");
  // The temporary file beside prod.yaml has a random name.
  EXPECT_TRUE(
      got.err.starts_with("cvxctl encountered an error: command import error: "
                          "unable to encode configuration file: write "))
      << got.err;
  EXPECT_TRUE(got.err.ends_with(": file too large\n")) << got.err;
  EXPECT_EQ(home.List(), std::vector<std::string>{"prod.yaml"});
  EXPECT_EQ(home.Read("prod.yaml"), Stored("443"));
}

}  // namespace
