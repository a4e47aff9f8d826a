#include "client/profile.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"
#include "testing/unprivileged.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace client {
namespace {

namespace fs = std::filesystem;

const char kCert[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBszCCAVmgAwIBAgIRAOl1\n"
    "-----END CERTIFICATE-----\n";
const char kKey[] =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHcCAQEEIB3x\n"
    "-----END EC PRIVATE KEY-----\n";
const char kCA[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBpDCCAUqgAwIBAgIQ\n"
    "-----END CERTIFICATE-----\n";

const char kRSAKey[] = "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n";
const char kTrusted[] =
    "-----BEGIN TRUSTED CERTIFICATE-----\nAAAA\n-----END TRUSTED CERTIFICATE-----\n";

ClusterProfile ValidProfile() {
  ClusterProfile c;
  c.ClusterName = "prod";
  c.TLS = reflect::Ref<TLSProfile>::Make({.Cert = kCert, .Key = kKey, .CA = kCA});
  c.Swarm = reflect::Ref<SwarmProfile>::Make({.Hosts = {"10.0.0.1", "fd00::1"}, .Port = 443});
  return c;
}

// A fresh temporary directory as $CORVANIX_HOME for every test.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    root_ = tmp_.path();
    home_ = root_ + "/home";
    fs::create_directory(home_);
    if (const char* old = std::getenv("CORVANIX_HOME")) old_home_ = old;
    setenv("CORVANIX_HOME", home_.c_str(), 1);
    old_umask_ = umask(022);
  }
  void TearDown() override {
    umask(old_umask_);
    if (old_home_) {
      setenv("CORVANIX_HOME", old_home_->c_str(), 1);
    } else {
      unsetenv("CORVANIX_HOME");
    }
  }

  std::string Home(const std::string& name) const { return home_ + "/" + name; }

  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  cvxtest::TempDir tmp_;
  std::string root_;
  std::string home_;
  std::optional<std::string> old_home_;
  mode_t old_umask_ = 0;
};

TEST_F(ProfileTest, ConfigPathPrefersCorvanixHomeAsItIs) {
  setenv("CORVANIX_HOME", "$HOME/not-expanded/", 1);
  EXPECT_EQ(ConfigPath(base::ProcessGetenv).value(), "$HOME/not-expanded/");

  // Empty counts as unset; the home directory comes from the account, not $HOME.
  setenv("CORVANIX_HOME", "", 1);
  const char* old_env_home = std::getenv("HOME");
  const std::string saved = old_env_home ? old_env_home : "";
  setenv("HOME", "/elsewhere", 1);
  const std::string account_home = getpwuid(getuid())->pw_dir;
  EXPECT_EQ(ConfigPath(base::ProcessGetenv).value(),
            fs::path(account_home + "/.config/corvanix").lexically_normal().string());
  setenv("HOME", saved.c_str(), 1);
}

TEST_F(ProfileTest, StoresTheDocumentFormWithPrivateMode) {
  ClusterProfile c = ValidProfile();
  c.Kubernetes = reflect::Ref<KubernetesProfile>::Make(
      {.KubeConfig = "/k/config", .Namespace = "corvanix", .ForwardedPort = 8443});
  c.OnPremise = reflect::Ref<OnPremiseProfile>::Make({.Hosts = {"h1"}, .Port = 55055});
  const std::string path = Home("prod.yaml");
  ASSERT_TRUE(c.Store(path));
  EXPECT_EQ(Content(path),
            "cluster_name: prod\n"
            "tls:\n"
            "  cert: |\n"
            "    -----BEGIN CERTIFICATE-----\n"
            "    MIIBszCCAVmgAwIBAgIRAOl1\n"
            "    -----END CERTIFICATE-----\n"
            "  key: |\n"
            "    -----BEGIN EC PRIVATE KEY-----\n"
            "    MHcCAQEEIB3x\n"
            "    -----END EC PRIVATE KEY-----\n"
            "  ca: |\n"
            "    -----BEGIN CERTIFICATE-----\n"
            "    MIIBpDCCAUqgAwIBAgIQ\n"
            "    -----END CERTIFICATE-----\n"
            "kubernetes:\n"
            "  config_path: /k/config\n"
            "  namespace: corvanix\n"
            "  forwarded_port: 8443\n"
            "swarm:\n"
            "  hosts:\n"
            "    - 10.0.0.1\n"
            "    - fd00::1\n"
            "  port: 443\n"
            "onPremise:\n"
            "  hosts:\n"
            "    - h1\n"
            "  port: 55055\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadClusterConfig(path).value(), c);

  // An absent TLS section is still written, as null; absent platforms are not.
  ClusterProfile bare{.ClusterName = "bare"};
  ASSERT_TRUE(bare.Store(Home("bare.yaml")));
  EXPECT_EQ(Content(Home("bare.yaml")), "cluster_name: bare\ntls: null\n");
}

TEST_F(ProfileTest, RoundTripKeepsEveryByte) {
  ClusterProfile c = ValidProfile();
  // A key with binary bytes after its PEM block is still a key, and its bytes
  // must survive as they are.
  c.TLS->Key = std::string(kKey) + std::string("\x30\x82\xff\x00", 4);
  c.TLS->CA = std::string(kCA) + kCA;  // a bundle of two certificates
  const std::string path = Home("prod.yaml");
  ASSERT_TRUE(c.Store(path));
  EXPECT_NE(Content(path).find("  key: !!binary "), std::string::npos) << Content(path);
  auto back = ReadClusterConfig(path);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->TLS->Cert, kCert);
  EXPECT_EQ(back->TLS->Key, c.TLS->Key);
  EXPECT_EQ(back->TLS->CA, c.TLS->CA);
}

TEST_F(ProfileTest, StoreReplacesLongerFilesAndCreatesParents) {
  const std::string path = Home("a/b/prod.yaml");
  fs::create_directories(Home("a/b"));
  Put(path, std::string(20000, '#') + "\nleftover: true\n");
  ClusterProfile c = ValidProfile();
  ASSERT_TRUE(c.Store(path));
  EXPECT_EQ(ReadClusterConfig(path).value(), c);
  EXPECT_EQ(Content(path).find("leftover"), std::string::npos);

  ASSERT_TRUE(c.Store(Home("new/dirs/prod.yaml")));
  struct stat st {};
  ASSERT_EQ(::stat(Home("new/dirs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(ProfileTest, ValidateReportsTheFirstProblemInOrder) {
  struct Case {
    const char* label;
    void (*change)(ClusterProfile&);
    const char* want;  // empty: valid
  } cases[] = {
      {"valid", [](ClusterProfile&) {}, ""},
      {"no name, no tls",
       [](ClusterProfile& c) {
         c.ClusterName.clear();
         c.TLS.reset();
       },
       "missing cluster name"},
      {"no tls, no platform",
       [](ClusterProfile& c) {
         c.TLS.reset();
         c.Swarm.reset();
       },
       "missing tls configuration"},
      {"certificate is a key", [](ClusterProfile& c) { c.TLS->Cert = kKey; },
       "invalid tls client certificate"},
      {"trusted certificate", [](ClusterProfile& c) { c.TLS->Cert = kTrusted; },
       "invalid tls client certificate"},
      {"certificate without END line",
       [](ClusterProfile& c) { c.TLS->Cert = "-----BEGIN CERTIFICATE-----\nAAAA\n"; },
       "invalid tls client certificate"},
      {"certificate body not base64",
       [](ClusterProfile& c) {
         c.TLS->Cert = "-----BEGIN CERTIFICATE-----\n#!?\n-----END CERTIFICATE-----\n";
       },
       "invalid tls client certificate"},
      {"unterminated blocks before a whole one",
       [](ClusterProfile& c) {
         c.TLS->Cert = "-----BEGIN CERTIFICATE-----\n-----BEGIN CERTIFICATE-----\nAAAA\n" +
                       std::string(kCert);
       },
       ""},
      {"END line of another type",
       [](ClusterProfile& c) {
         c.TLS->Cert = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END X509 CRL-----\n";
       },
       "invalid tls client certificate"},
      {"certificate with headers",
       [](ClusterProfile& c) {
         c.TLS->Cert =
             "-----BEGIN CERTIFICATE-----\nProc-Type: 4\n\nAAAA\n-----END CERTIFICATE-----\n";
       },
       ""},
      {"text before the block",
       [](ClusterProfile& c) { c.TLS->Cert = std::string("subject=x\n") + kCert; }, ""},
      {"RSA key", [](ClusterProfile& c) { c.TLS->Key = kRSAKey; }, ""},
      {"key is a certificate", [](ClusterProfile& c) { c.TLS->Key = kCert; },
       "invalid tls client private key"},
      {"empty key and ca",
       [](ClusterProfile& c) {
         c.TLS->Key.clear();
         c.TLS->CA.clear();
       },
       "invalid tls client private key"},
      {"ca is a key", [](ClusterProfile& c) { c.TLS->CA = kKey; }, "invalid tls ca certificate"},
      {"no platform", [](ClusterProfile& c) { c.Swarm.reset(); }, "missing valid platform"},
      {"kubernetes without namespace",
       [](ClusterProfile& c) {
         c.Kubernetes.emplace();
         c.Swarm->Hosts.clear();
       },
       "missing kubernetes namespace"},
      {"swarm without hosts",
       [](ClusterProfile& c) {
         c.Swarm->Hosts.clear();
         c.OnPremise.emplace();
       },
       "missing swarm hosts"},
      {"on-premise without hosts", [](ClusterProfile& c) { c.OnPremise.emplace(); },
       "missing on-premise hosts"},
      {"ports are not checked", [](ClusterProfile& c) { c.Swarm->Port = 0; }, ""},
  };
  for (const auto& tc : cases) {
    ClusterProfile c = ValidProfile();
    tc.change(c);
    auto r = c.Validate();
    EXPECT_EQ(base::ErrorText(r), tc.want) << tc.label;
  }
}

TEST_F(ProfileTest, ReadClusterConfigWrapsEachFailure) {
  const std::string missing = Home("missing.yaml");
  auto r = ReadClusterConfig(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "configuration file does not exist at \"" + missing + "\": stat " +
                                     missing + ": no such file or directory");
  EXPECT_TRUE(r.error().IsNotExist());

  auto dir = ReadClusterConfig(home_);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message(), "unable to read configuration file \"" + home_ + "\": read " +
                                       home_ + ": is a directory");

  struct Case {
    const char* label;
    const char* yaml;
    const char* want;
  } cases[] = {
      {"no tls key", "cluster_name: prod\nswarm:\n  hosts: [a]\n",
       "invalid configuration: missing tls configuration"},
      {"no platform key",
       "cluster_name: prod\ntls:\n  cert: |\n    -----BEGIN CERTIFICATE-----\n    AAAA\n"
       "    -----END CERTIFICATE-----\n  key: |\n    -----BEGIN PRIVATE KEY-----\n    AAAA\n"
       "    -----END PRIVATE KEY-----\n  ca: |\n    -----BEGIN CERTIFICATE-----\n    AAAA\n"
       "    -----END CERTIFICATE-----\nextra: ignored\n",
       "invalid configuration: missing valid platform"},
      {"a map for the name", "cluster_name: {a: b}\n",
       "invalid configuration format: yaml: line 1: cannot unmarshal !!map into string"},
  };
  for (const auto& c : cases) {
    Put(Home("p.yaml"), c.yaml);
    auto got = ReadClusterConfig(Home("p.yaml"));
    ASSERT_FALSE(got) << c.label;
    EXPECT_EQ(got.error().message(), c.want) << c.label;
  }
}

TEST_F(ProfileTest, APIAddrsPreferSwarmAndBracketIPv6) {
  ClusterProfile c = ValidProfile();
  c.OnPremise = reflect::Ref<OnPremiseProfile>::Make({.Hosts = {"onprem"}, .Port = 1});
  EXPECT_EQ(c.APIAddrs(), (std::vector<std::string>{"10.0.0.1:443", "[fd00::1]:443"}));
  EXPECT_FALSE(c.IsKubernetes());

  c.Swarm.reset();
  EXPECT_EQ(c.APIAddrs(), (std::vector<std::string>{"onprem:1"}));

  c.OnPremise.reset();
  c.Kubernetes = reflect::Ref<KubernetesProfile>::Make({.Namespace = "corvanix"});
  EXPECT_TRUE(c.APIAddrs().empty());
  EXPECT_TRUE(c.IsKubernetes());
}

TEST_F(ProfileTest, ClusterConfigPathRefusesNamesThatMisplaceTheFile) {
  EXPECT_EQ(ClusterConfigPath("prod", base::ProcessGetenv).value(), Home("prod.yaml"));
  EXPECT_EQ(ClusterConfigPath("a.b", base::ProcessGetenv).value(), Home("a.b.yaml"));
  EXPECT_EQ(ClusterConfigPath(std::string(63, 'n'), base::ProcessGetenv).value(),
            Home(std::string(63, 'n') + ".yaml"));
  struct Case {
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"a/b", R"(invalid cluster name "a/b": it must not contain a path separator)"},
      {"../prod", R"(invalid cluster name "../prod": it must not contain a path separator)"},
      {"/etc/prod", R"(invalid cluster name "/etc/prod": it must not contain a path separator)"},
      {"config", R"(invalid cluster name "config": it is reserved for the tool configuration)"},
      {std::string("esc\0aped", 8),
       R"(invalid cluster name "esc\x00aped": it must not contain control characters)"},
      {"tab\tname", R"(invalid cluster name "tab\tname": it must not contain control characters)"},
      {std::string(64, 'n'), "invalid cluster name \"" + std::string(32, 'n') +
                                 "\"...: it must be at most 63 bytes long"},
      {std::string(50 << 20, 'n'), "invalid cluster name \"" + std::string(32, 'n') +
                                       "\"...: it must be at most 63 bytes long"},
      {"", R"(invalid cluster name "": it must not be empty)"},
  };
  for (const Case& c : cases) {
    auto r = ClusterConfigPath(c.name, base::ProcessGetenv);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
  // The profile's own name must also make a file and a server name.
  ClusterProfile nul = ValidProfile();
  nul.ClusterName = std::string("esc\0aped", 8);
  EXPECT_EQ(base::ErrorText(nul.Validate()),
            R"(invalid cluster name "esc\x00aped": it must not contain control characters)");
}

TEST_F(ProfileTest, GetClustersListsProfilesInNameOrder) {
  for (const char* f : {"prod.yaml", "prod-2.yaml", "notes.txt", "a.b.yaml", "noext", "config.yaml",
                        ".prod.yaml.tmp-0a1b2c3d", ".tmp-0a1b2c3d", "tab\tname.yaml"}) {
    Put(Home(f), "x");
  }
  Put(Home(std::string(64, 'n') + ".yaml"), "x");
  fs::create_directories(Home("sub.d"));
  fs::create_directories(Home("dir.yaml"));
  Put(Home("sub.d/inner.yaml"), "x");
  fs::create_symlink(Home("prod.yaml"), Home("link.yaml"));
  EXPECT_EQ(GetClusters(base::ProcessGetenv).value(),
            (std::vector<std::string>{"a.b", "link", "prod-2", "prod"}));

  setenv("CORVANIX_HOME", Home("absent").c_str(), 1);
  auto r = GetClusters(base::ProcessGetenv);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "unable to find clusters: lstat " + Home("absent") + ": no such file or directory");
}

TEST_F(ProfileTest, StoreWritesThroughASymbolicLink) {
  // Profiles kept elsewhere (a synchronised folder) and linked in.
  fs::create_directories(root_ + "/elsewhere");
  const std::string target = root_ + "/elsewhere/prod.yaml";
  ASSERT_TRUE(ValidProfile().Store(target));
  fs::create_symlink("../elsewhere/prod.yaml", Home("prod.yaml"));
  ClusterProfile later = ValidProfile();
  later.Swarm->Port = 8443;
  ASSERT_TRUE(later.Store(Home("prod.yaml")));
  EXPECT_TRUE(fs::is_symlink(Home("prod.yaml")));
  EXPECT_EQ(ReadClusterConfig(target).value(), later);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"prod.yaml"})) << "no temporary file is left";
}

TEST_F(ProfileTest, ToolConfigurationAndDefaultCluster) {
  // No config.yaml: an empty configuration, and the cluster "default".
  EXPECT_EQ(ReadConfig(base::ProcessGetenv).value(), ToolConfig{});
  EXPECT_EQ(ResolveCluster("", base::ProcessGetenv), "default");
  EXPECT_EQ(ResolveCluster("given", base::ProcessGetenv), "given");

  // Storing creates the directory.
  const std::string nested = Home("x/y");
  setenv("CORVANIX_HOME", nested.c_str(), 1);
  ASSERT_TRUE(ToolConfig{.Cluster = "prod"}.Store(base::ProcessGetenv));
  EXPECT_EQ(Content(nested + "/config.yaml"), "cluster: prod\n");
  EXPECT_EQ(ReadConfig(base::ProcessGetenv).value().Cluster, "prod");
  EXPECT_EQ(ResolveCluster("", base::ProcessGetenv), "prod");

  ASSERT_TRUE(ToolConfig{}.Store(base::ProcessGetenv));
  EXPECT_EQ(Content(nested + "/config.yaml"), "cluster: \"\"\n");
  EXPECT_EQ(ResolveCluster("", base::ProcessGetenv), "default");

  // A broken file is an error for ReadConfig but not for ResolveCluster.
  Put(nested + "/config.yaml", "cluster: [prod]\n");
  auto r = ReadConfig(base::ProcessGetenv);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "invalid configuration format: yaml: line 1: cannot unmarshal !!seq into string");
  EXPECT_EQ(ResolveCluster("", base::ProcessGetenv), "default");
}

TEST_F(ProfileTest, StoreFailuresNameTheirStep) {
  Put(Home("file"), "x");
  setenv("CORVANIX_HOME", Home("file/sub").c_str(), 1);
  auto r = ToolConfig{.Cluster = "a"}.Store(base::ProcessGetenv);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unable to create configuration path \"" + Home("file/sub") +
                                     "\": mkdir " + Home("file") + ": not a directory");
  EXPECT_TRUE(r.error().cause().has_value()) << "the tool configuration keeps the cause";

  auto p = ValidProfile().Store(Home("file/prod.yaml"));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "unable to create configuration path \"" + Home("file") +
                                     "\": mkdir " + Home("file") + ": not a directory");
  EXPECT_FALSE(p.error().cause().has_value()) << "a profile only quotes the cause";
}

using cvxtest::FileSizeLimit;

TEST_F(ProfileTest, FailedStoreKeepsTheEarlierProfile) {
  const std::string path = Home("prod.yaml");
  const ClusterProfile earlier = ValidProfile();
  ASSERT_TRUE(earlier.Store(path));
  const std::string before = Content(path);

  ClusterProfile later = ValidProfile();
  later.TLS->Key = "-----BEGIN EC PRIVATE KEY-----\nBBBB\n-----END EC PRIVATE KEY-----\n";
  base::Result<> r;
  {
    FileSizeLimit limit(64);
    r = later.Store(path);
  }
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("unable to encode configuration file: write "))
      << r.error().message();
  EXPECT_TRUE(r.error().message().ends_with(": file too large")) << r.error().message();
  EXPECT_EQ(Content(path), before);
  EXPECT_EQ(ReadClusterConfig(path).value(), earlier);
  EXPECT_EQ(Entries(), std::vector<std::string>{"prod.yaml"}) << "no temporary file is left";
}

TEST_F(ProfileTest, UnwritableDirectoryKeepsTheEarlierProfile) {
  const std::string path = Home("prod.yaml");
  ASSERT_TRUE(ValidProfile().Store(path));
  const std::string before = Content(path);
  ClusterProfile other = ValidProfile();
  other.ClusterName = "other";
  ASSERT_EQ(::chmod(home_.c_str(), 0555), 0);
  const std::string message = cvxtest::RunUnprivileged(home_, [&] {
    auto r = other.Store(path);
    return r ? std::string("stored") : r.error().message();
  });
  ASSERT_EQ(::chmod(home_.c_str(), 0755), 0);
  EXPECT_TRUE(
      message.starts_with("unable to open configuration file for writing \"" + path + "\": open "))
      << message;
  EXPECT_EQ(Content(path), before);
  EXPECT_EQ(Entries(), std::vector<std::string>{"prod.yaml"});
}

}  // namespace
}  // namespace client
