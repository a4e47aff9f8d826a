// `cvxctl setup` run as a process: the built binary in a temporary
// configuration directory, home directory and working directory, with an
// environment of the test's choosing. What it writes is checked by parties
// that did not make it: the profile store, the archive reader, `unzip` and
// `openssl`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "client/profile.h"
#include "cmd/cvxctl/setup/gen_test_util.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace cvxctl {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kErrorLine = "cvxctl encountered an error: command setup error: ";

// Replaces every "$D" of `text` by `dir`.
std::string WithDir(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("$D"); at != std::string::npos; at = text.find("$D", at)) {
    text.replace(at, 2, dir);
    at += dir.size();
  }
  return text;
}

using cvxtest::Shell;

// The layout of gentest::GenTest: "home" (HOME), "corvanix" (the
// configuration directory), "work" (the working directory of the runs).
class SetupTest : public gentest::GenTest {
 protected:
  // Runs `cvxctl setup ARGS...` with `env` added (GenTest::Cvx removes
  // KUBECONFIG and the Docker variables unless `env` sets them).
  cvxtest::ProcessResult Setup(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> vars;
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    std::vector<std::string> argv = {"setup"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Cvx(argv, vars);
  }

  std::string ProfilePath(const std::string& cluster) const {
    return dir_ / ("corvanix/" + cluster + ".yaml");
  }
};

// The entries of a zip file, in archive order.
std::vector<archives::Entry> ReadBundle(const std::string& path) {
  std::vector<archives::Entry> entries;
  auto reader = archives::NewReaderFromFile(path, archives::kZip);
  EXPECT_TRUE(reader) << base::ErrorText(reader);
  if (!reader) return entries;
  for (;;) {
    auto next = (*reader)->ReadNext();
    EXPECT_TRUE(next) << base::ErrorText(next);
    if (!next || !*next) return entries;
    entries.push_back(std::move(**next));
  }
}

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(SetupTest, OnPremiseWritesBundleAndProfile) {
  const auto r =
      Setup({"--cluster=prod", "--onpremise.hosts=127.0.0.1, ::1", "--output=$BUNDLES/prod.zip"},
            {{"BUNDLES", dir_.path()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The output is quoted as typed, before expansion.
  EXPECT_EQ(r.out,
            "The bundle file \"$BUNDLES/prod.zip\" has been created. It contains the certificates "
            "needed to start a Corvanix controller.\n"
            "Platform specific YAML files can be generated using the \"cvxctl setup gen\" "
            "command.\n");

  const std::string bundle = dir_ / "prod.zip";
  EXPECT_EQ(ModeOf(bundle), 0600u);
  const auto listing = Shell("unzip -l '" + bundle + "'");
  ASSERT_EQ(listing.status, 0) << listing.out;
  std::vector<std::string> names;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string size, date, time, name, extra;
    if (words >> size >> date >> time >> name && !(words >> extra) &&
        size.find_first_not_of("0123456789") == std::string::npos) {
      names.push_back(name);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ca.crt", "ca.key", "srv.crt", "srv.key"}))
      << listing.out;
  EXPECT_EQ(Shell("unzip -v '" + bundle + "' | grep -c ' Defl:'").out, "4\n");

  const auto entries = ReadBundle(bundle);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(entries[0].data.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(entries[1].data.starts_with("-----BEGIN EC PRIVATE KEY-----\n"));
  EXPECT_TRUE(entries[2].data.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(entries[3].data.starts_with("-----BEGIN EC PRIVATE KEY-----\n"));

  auto profile = client::ReadClusterConfig(ProfilePath("prod"));
  ASSERT_TRUE(profile) << base::ErrorText(profile);
  EXPECT_EQ(profile->ClusterName, "prod");
  ASSERT_TRUE(profile->OnPremise);
  EXPECT_EQ(profile->OnPremise->Hosts, (std::vector<std::string>{"127.0.0.1", " ::1"}));
  EXPECT_EQ(profile->OnPremise->Port, 55055);
  EXPECT_FALSE(profile->Kubernetes);
  EXPECT_FALSE(profile->Swarm);
  ASSERT_TRUE(profile->TLS);
  EXPECT_EQ(profile->TLS->CA, entries[0].data);
  EXPECT_NE(profile->TLS->Key, entries[1].data);
  EXPECT_NE(profile->TLS->Key, entries[3].data);

  ASSERT_TRUE(dir_.Write("ca.crt", entries[0].data));
  ASSERT_TRUE(dir_.Write("srv.crt", entries[2].data));
  ASSERT_TRUE(dir_.Write("client.crt", profile->TLS->Cert));
  const std::string verify = "openssl verify -CAfile '" + (dir_ / "ca.crt") + "' ";
  const auto srv = Shell(verify + "-purpose sslserver '" + (dir_ / "srv.crt") + "'");
  EXPECT_EQ(srv.status, 0) << srv.out;
  const auto client = Shell(verify + "-purpose sslclient '" + (dir_ / "client.crt") + "'");
  EXPECT_EQ(client.status, 0) << client.out;
  const auto srv_names =
      Shell("openssl x509 -noout -subject -ext subjectAltName -in '" + (dir_ / "srv.crt") + "'");
  EXPECT_NE(srv_names.out.find("CN = server.prod\n"), std::string::npos) << srv_names.out;
  EXPECT_NE(srv_names.out.find("DNS:server.prod, DNS:localhost"), std::string::npos)
      << srv_names.out;
  const auto client_subject =
      Shell("openssl x509 -noout -subject -in '" + (dir_ / "client.crt") + "'");
  EXPECT_NE(client_subject.out.find("CN = client.prod\n"), std::string::npos) << client_subject.out;
}

TEST_F(SetupTest, WithoutAPlatformIsRefusedAndForceReplacesAnEarlierBundle) {
  // An earlier bundle readable by others is replaced by one only the owner
  // may read, when asked to.
  ASSERT_TRUE(dir_.Write("work/bundle.zip", "old"));
  ASSERT_EQ(chmod((dir_ / "work/bundle.zip").c_str(), 0644), 0);

  // Without flags no platform is configured: nothing is written.
  const auto refused = Setup({});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, std::string(kErrorLine) +
                             "unable to validate setup configuration: at least one platform must "
                             "be configured\n");
  EXPECT_EQ(dir_.Read("work/bundle.zip"), "old");
  EXPECT_FALSE(dir_.Exists("corvanix"));

  const auto r = Setup({"--onpremise.hosts=127.0.0.1", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("The bundle file \"./bundle.zip\" has been created."));
  EXPECT_EQ(ReadBundle(dir_ / "work/bundle.zip").size(), 4u);
  EXPECT_EQ(ModeOf(dir_ / "work/bundle.zip"), 0600u);
  EXPECT_TRUE(client::ReadClusterConfig(ProfilePath("default")));
}

// Another cluster set up to the same bundle path would destroy the only copy
// of the first cluster's CA key.
TEST_F(SetupTest, ExistingBundleIsReplacedOnlyWhenForced) {
  ASSERT_EQ(Setup({"--cluster=first", "--onpremise.hosts=127.0.0.1"}).status, 0);
  const std::string bundle = dir_.Read("work/bundle.zip");
  const std::string profile = dir_.Read("corvanix/first.yaml");

  const std::vector<std::string> second = {"--cluster=second", "--onpremise.hosts=127.0.0.1"};
  const auto refused = Setup(second);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, std::string(kErrorLine) +
                             "a bundle file \"./bundle.zip\" already exists, move it away or use "
                             "--force\n");
  EXPECT_EQ(dir_.Read("work/bundle.zip"), bundle);
  EXPECT_EQ(dir_.List("corvanix"), std::vector<std::string>{"first.yaml"});
  EXPECT_EQ(dir_.Read("corvanix/first.yaml"), profile);

  // A dangling link at the path is an entry too; the message names the path
  // as typed.
  ASSERT_EQ(symlink((dir_ / "nowhere").c_str(), (dir_ / "work/link.zip").c_str()), 0);
  auto linked = second;
  linked.push_back("--output=$BUNDLES/link.zip");
  const auto refused_link = Setup(linked, {{"BUNDLES", dir_ / "work"}});
  EXPECT_EQ(refused_link.status, 1);
  EXPECT_EQ(refused_link.err, std::string(kErrorLine) +
                                  "a bundle file \"$BUNDLES/link.zip\" already exists, move it "
                                  "away or use --force\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "work/link.zip"));

  auto forced = second;
  forced.push_back("--force");
  const auto r = Setup(forced);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto entries = ReadBundle(dir_ / "work/bundle.zip");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_NE(dir_.Read("work/bundle.zip"), bundle);
  auto replaced = client::ReadClusterConfig(ProfilePath("second"));
  ASSERT_TRUE(replaced) << base::ErrorText(replaced);
  EXPECT_EQ(replaced->TLS->CA, entries[0].data);
}

TEST_F(SetupTest, SecondRunIsRefusedUnlessForced) {
  const std::vector<std::string> args = {"--swarm.hosts=127.0.0.1,127.0.0.2"};
  ASSERT_EQ(Setup(args).status, 0);
  const std::string bundle = dir_.Read("work/bundle.zip");
  const std::string profile = dir_.Read("corvanix/default.yaml");

  auto again = args;
  again.push_back("--output=second.zip");
  const auto refused = Setup(again);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            std::string(kErrorLine) +
                "an installation with the same name already exists, disconnect the cluster or use "
                "--force\n");
  EXPECT_FALSE(dir_.Exists("work/second.zip"));
  EXPECT_EQ(dir_.Read("work/bundle.zip"), bundle);
  EXPECT_EQ(dir_.Read("corvanix/default.yaml"), profile);

  // Another cluster name is another installation.
  auto other = args;
  other.push_back("--cluster=other");
  other.push_back("--output=other.zip");
  EXPECT_EQ(Setup(other).status, 0);

  auto forced = args;
  forced.push_back("--force");
  const auto r = Setup(forced);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto entries = ReadBundle(dir_ / "work/bundle.zip");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_NE(dir_.Read("work/bundle.zip"), bundle);
  EXPECT_NE(entries[0].data, ReadBundle(dir_ / "work/other.zip").at(0).data);
  auto replaced = client::ReadClusterConfig(ProfilePath("default"));
  ASSERT_TRUE(replaced) << base::ErrorText(replaced);
  EXPECT_EQ(replaced->TLS->CA, entries[0].data);
}

// The platform part of the stored profile. "$D" stands for the temporary
// directory.
TEST_F(SetupTest, StoresThePlatform) {
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::function<void(client::ClusterProfile&)> want;  // fills the expected profile
  };
  using K = client::KubernetesProfile;
  const std::vector<Case> cases = {
      {"swarm hosts with the default port",
       {"--swarm.hosts=127.0.0.1,127.0.0.2"},
       {},
       [](client::ClusterProfile& c) {
         c.Swarm = reflect::Ref<client::SwarmProfile>::Make({{"127.0.0.1", "127.0.0.2"}, 55055});
       }},
      {"hosts split at every comma, blanks and empty pieces kept",
       {"--onpremise.hosts= a, b,,c ", "--onpremise.port=8443"},
       {},
       [](client::ClusterProfile& c) {
         c.OnPremise = reflect::Ref<client::OnPremiseProfile>::Make({{" a", " b", "", "c "}, 8443});
       }},
      {"KUBECONFIG list with an empty first entry",
       {"--kubernetes"},
       {{"KUBECONFIG", ":$D/kube/config"}},
       [](client::ClusterProfile& c) {
         c.Kubernetes = reflect::Ref<K>::Make({"$D/kube/config", "corvanix", 0});
       }},
      {"KUBECONFIG with separators at both ends",
       {"--kubernetes"},
       {{"KUBECONFIG", "::$D/kube/config:"}},
       [](client::ClusterProfile& c) {
         c.Kubernetes = reflect::Ref<K>::Make({"$D/kube/config", "corvanix", 0});
       }},
      {"kube config in the home directory",
       {"--kubernetes"},
       {},
       [](client::ClusterProfile& c) {
         c.Kubernetes = reflect::Ref<K>::Make({"$D/home/.kube/config", "corvanix", 0});
       }},
      {"flag before KUBECONFIG, namespace and port given",
       {"--kubernetes.kubeconfig=$D/kube/config", "--kubernetes.namespace=edge",
        "--kubernetes.forwardedport=9000"},
       {{"KUBECONFIG", "$D/home/.kube/config"}},
       [](client::ClusterProfile& c) {
         c.Kubernetes = reflect::Ref<K>::Make({"$D/kube/config", "edge", 9000});
       }},
      {"on-premise next to kubernetes",
       {"--kubernetes", "--onpremise.hosts=127.0.0.1"},
       {{"KUBECONFIG", "$D/kube/config"}},
       [](client::ClusterProfile& c) {
         c.Kubernetes = reflect::Ref<K>::Make({"$D/kube/config", "corvanix", 0});
         c.OnPremise = reflect::Ref<client::OnPremiseProfile>::Make({{"127.0.0.1"}, 55055});
       }},
  };
  ASSERT_TRUE(dir_.Write("kube/config", "apiVersion: v1\n"));
  ASSERT_TRUE(dir_.Write("home/.kube/config", "apiVersion: v1\n"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(ProfilePath("default"));
    fs::remove(dir_ / "work/bundle.zip");
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(WithDir(a, dir_.path()));
    std::map<std::string, std::string> env;
    for (const auto& [k, v] : c.env) env[k] = WithDir(v, dir_.path());

    const auto r = Setup(args, env);
    ASSERT_EQ(r.status, 0) << r.err;
    auto got = client::ReadClusterConfig(ProfilePath("default"));
    ASSERT_TRUE(got) << base::ErrorText(got);
    got->TLS.reset();
    client::ClusterProfile want;
    want.ClusterName = "default";
    c.want(want);
    if (want.Kubernetes) {
      want.Kubernetes->KubeConfig = WithDir(want.Kubernetes->KubeConfig, dir_.path());
    }
    EXPECT_EQ(*got, want);
  }
}

// Refused runs: the error line, and no file written. "$D" stands for the
// temporary directory, which holds the file "kube".
TEST_F(SetupTest, RefusesInvalidSettings) {
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string error;  // after "command setup error: "
  };
  const std::string invalid = "unable to validate setup configuration: ";
  const std::vector<Case> cases = {
      {"no platform",
       {"--cluster=prod", "--output=prod.zip"},
       {},
       invalid + "at least one platform must be configured"},
      {"kubernetes and swarm",
       {"--kubernetes", "--swarm.hosts=127.0.0.1"},
       {{"KUBECONFIG", "$D/kube"}},
       invalid + "swarm and kubernetes cannot be selected at the same time"},
      {"both platforms checked before the kube config",
       {"--kubernetes.kubeconfig=$D/missing", "--swarm"},
       {},
       invalid + "swarm and kubernetes cannot be selected at the same time"},
      {"KUBECONFIG list with a missing first entry",
       {"--kubernetes"},
       {{"KUBECONFIG", "$D/missing:$D/kube"}},
       invalid + "specifying multiple kube config files is not supported, KUBECONFIG: "
                 "\"$D/missing:$D/kube\""},
      {"missing kube config file",
       {"--kubernetes.kubeconfig=$D/missing"},
       {},
       invalid + "unable to detect kube config file: stat $D/missing: no such file or directory"},
      {"no kube config in the home directory",
       {"--kubernetes"},
       {},
       invalid + "unable to detect kube config file: stat $D/home/.kube/config: no such file or "
                 "directory"},
      {"KUBECONFIG of separators only falls back to the home directory",
       {"--kubernetes"},
       {{"KUBECONFIG", ":::"}},
       invalid + "unable to detect kube config file: stat $D/home/.kube/config: no such file or "
                 "directory"},
      {"empty namespace",
       {"--kubernetes.kubeconfig=$D/kube", "--kubernetes.namespace="},
       {},
       invalid + "missing a kubernetes namespace"},
      {"swarm without hosts", {"--swarm"}, {}, invalid + "missing swarm API hosts"},
      {"port above 16 bits",
       {"--swarm.hosts=127.0.0.1", "--swarm.port=65536"},
       {},
       invalid + "invalid swarm port 65536: it must be between 0 and 65535"},
      {"negative forwarded port",
       {"--kubernetes.kubeconfig=$D/kube", "--kubernetes.forwardedport=-1"},
       {},
       invalid + "invalid kubernetes forwarded port -1: it must be between 0 and 65535"},
      {"cluster name with a path separator",
       {"--onpremise.hosts=127.0.0.1", "--cluster=../evil"},
       {},
       "invalid cluster name \"../evil\": it must not contain a path separator"},
      {"cluster named as the tool configuration",
       {"--onpremise.hosts=127.0.0.1", "--cluster=config"},
       {},
       "invalid cluster name \"config\": it is reserved for the tool configuration"},
      {"cluster name with a control character",
       {"--onpremise.hosts=127.0.0.1", "--cluster=a\x1b[2Jb"},
       {},
       "invalid cluster name \"a\\x1b[2Jb\": it must not contain control characters"},
      {"cluster name longer than a DNS label",
       {"--onpremise.hosts=127.0.0.1", "--cluster=" + std::string(64, 'n')},
       {},
       "invalid cluster name \"" + std::string(32, 'n') +
           "\"...: it must be at most 63 bytes long"},
  };
  ASSERT_TRUE(dir_.Write("kube", "apiVersion: v1\n"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(WithDir(a, dir_.path()));
    std::map<std::string, std::string> env;
    for (const auto& [k, v] : c.env) env[k] = WithDir(v, dir_.path());

    const auto r = Setup(args, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(kErrorLine) + WithDir(c.error, dir_.path()) + "\n");
    EXPECT_EQ(dir_.List("work"), std::vector<std::string>{});
    EXPECT_FALSE(dir_.Exists("corvanix"));
  }
}

TEST_F(SetupTest, BundleFailureStoresNoProfile) {
  const auto r = Setup({"--onpremise.hosts=127.0.0.1", "--output=missing/bundle.zip"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with(std::string(kErrorLine) +
                                "unable to store bundle: unable to create bundle file: "))
      << r.err;
  EXPECT_FALSE(dir_.Exists("corvanix/default.yaml"));
}

TEST_F(SetupTest, FailedProfileKeepsTheEarlierBundle) {
  ASSERT_EQ(Setup({"--onpremise.hosts=127.0.0.1"}).status, 0);
  const std::string bundle = dir_.Read("work/bundle.zip");

  // The profile cannot be written: its directory would lie below a file.
  ASSERT_TRUE(dir_.Write("file", "x"));
  const auto r =
      Setup({"--onpremise.hosts=127.0.0.1", "--force"}, {{"CORVANIX_HOME", dir_ / "file/sub"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with(std::string(kErrorLine) +
                                "unable to store configuration: unable to create configuration "
                                "path"))
      << r.err;
  EXPECT_EQ(dir_.Read("work/bundle.zip"), bundle);
  EXPECT_EQ(dir_.List("work"), std::vector<std::string>{"bundle.zip"});
}

}  // namespace
}  // namespace cvxctl
