#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "cli/help/help.h"
#include "client/profile.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/cvxctl/setup/setup.h"
#include "cmd/cvxctl/setup/setup_config.h"
#include "gofmt/format.h"
#include "pathutil/file.h"
#include "pathutil/path.h"
#include "pathutil/pathutil.h"
#include "tlsutil/generate.h"

namespace cvxctl::setup {
namespace {

// The generated CA and certificates live for a hundred years: a cluster's
// credentials are replaced by running setup again, not by expiry.
constexpr std::chrono::hours kValidity(876000);

// Separates the entries of KUBECONFIG, as the Kubernetes clients of this
// platform read it.
constexpr char kKubeConfigListSeparator = ':';

constexpr mode_t kBundleMode = 0600;

// `$HOME/.kube/config`, the Kubernetes clients' default; the account
// database's home directory when HOME is unset. Empty when neither is known.
std::string DefaultKubeConfig(const cmd::Env& env) {
  std::string home;
  if (auto value = env.Getenv("HOME"); value && !value->empty()) {
    home = *value;
  } else if (auto user_home = pathutil::HomeDir()) {
    home = *user_home;
  } else {
    return {};
  }
  return pathutil::Join({home, ".kube", "config"});
}

// Fills an empty KubeConfig from KUBECONFIG, else with the default path.
// Separators around KUBECONFIG are dropped, so ":path" or "path:" name one
// file; what still holds a separator is refused by validation.
void DetectKubeConfig(cmd::KubernetesFlags& kubernetes, const cmd::Env& env) {
  if (!kubernetes.KubeConfig.empty()) return;
  if (const auto value = env.Getenv("KUBECONFIG")) {
    std::string_view list = *value;
    const std::size_t first = list.find_first_not_of(kKubeConfigListSeparator);
    list = first == std::string_view::npos
               ? std::string_view()
               : list.substr(first, list.find_last_not_of(kKubeConfigListSeparator) - first + 1);
    if (!list.empty()) {
      kubernetes.KubeConfig = std::string(list);
      return;
    }
  }
  kubernetes.KubeConfig = DefaultKubeConfig(env);
}

// The first problem of the settings, in the order operators meet them.
base::Result<> ValidateSettings(const SetupConfig& config) {
  if (config.Kubernetes && config.Swarm) {
    return gofmt::Errorf("swarm and kubernetes cannot be selected at the same time");
  }
  // A profile without a platform is refused by every later command.
  if (!config.Kubernetes && !config.Swarm && !config.OnPremise) {
    return gofmt::Errorf("at least one platform must be configured");
  }
  if (const auto& k = config.Kubernetes) {
    if (k->KubeConfig.find(kKubeConfigListSeparator) != std::string::npos) {
      return gofmt::Errorf("specifying multiple kube config files is not supported, %s: %q",
                           "KUBECONFIG", k->KubeConfig);
    }
    struct stat st;
    if (::stat(k->KubeConfig.c_str(), &st) != 0) {
      const auto cause = base::Error::FromErrno("stat", k->KubeConfig, errno);
      return gofmt::Errorf("unable to detect kube config file: %w", cause);
    }
    if (k->Namespace.empty()) return gofmt::Errorf("missing a kubernetes namespace");
  }
  if (config.Swarm && config.Swarm->Hosts.empty()) {
    return gofmt::Errorf("missing swarm API hosts");
  }
  return cmd::ValidatePorts(config.Kubernetes, config.Swarm, config.OnPremise);
}

// The profile of the new cluster, without its TLS part. Ports were checked
// by ValidateSettings.
client::ClusterProfile BuildProfile(const SetupConfig& config) {
  client::ClusterProfile profile;
  profile.ClusterName = config.Cluster;
  cmd::SetPlatforms(profile, config.Kubernetes, config.Swarm, config.OnPremise);
  return profile;
}

// Writes the controllers' credential bundle, a zip of the CA and the server
// credentials with mode 0600, to a temporary file that replaces `path` once
// committed.
base::Result<pathutil::AtomicFile> PrepareBundle(const std::string& path, std::string_view ca_cert,
                                                 std::string_view ca_key, std::string_view srv_cert,
                                                 std::string_view srv_key) {
  std::string bytes;
  archives::StringSink sink(bytes);
  CVX_ASSIGN(writer, archives::NewWriter(sink, archives::kZip));
  CVX_TRY(writer->AddFile("ca.crt", ca_cert));
  CVX_TRY(writer->AddFile("ca.key", ca_key));
  CVX_TRY(writer->AddFile("srv.crt", srv_cert));
  CVX_TRY(writer->AddFile("srv.key", srv_key));
  if (auto closed = writer->Close(); !closed) {
    return gofmt::Errorf("unable to write bundle file: %w", closed.error());
  }

  auto file = pathutil::AtomicFile::Create(path, kBundleMode);
  if (!file) return gofmt::Errorf("unable to create bundle file: %w", file.error());
  if (auto written = file->Write(bytes); !written) {
    return gofmt::Errorf("unable to write bundle file: %w", written.error());
  }
  return std::move(*file);
}

base::Result<> RunSetup(SetupConfig config, const cmd::Env& env) {
  std::ostream& out = env.out();
  if (config.Kubernetes) DetectKubeConfig(*config.Kubernetes, env);
  if (auto valid = ValidateSettings(config); !valid) {
    return gofmt::Errorf("unable to validate setup configuration: %w", valid.error());
  }

  CVX_ASSIGN(profile_path, client::ClusterConfigPath(config.Cluster, env.lookup()));
  struct stat st;
  if (::stat(profile_path.c_str(), &st) == 0 && !config.Force) {
    return gofmt::Errorf(
        "an installation with the same name already exists, disconnect the cluster or use --force");
  }
  // The bundle holds the only copy of its cluster's CA key: another cluster's
  // bundle at the same path is replaced only when asked to. Any entry counts,
  // a dangling link too.
  const std::string bundle_path = pathutil::Expand(config.Output, env.lookup());
  if (::lstat(bundle_path.c_str(), &st) == 0 && !config.Force) {
    return gofmt::Errorf("a bundle file %q already exists, move it away or use --force",
                         config.Output);
  }

  CVX_ASSIGN(ca_key, tlsutil::GeneratePrivateKeyOfType(tlsutil::kECDSA, 256));
  CVX_ASSIGN(ca_cert, tlsutil::GenerateCA(ca_key.key, kValidity));
  const tlsutil::ExtKeyUsage server_auth[] = {tlsutil::ExtKeyUsage::kServerAuth};
  CVX_ASSIGN(server, tlsutil::GenerateCert(ca_key.key, ca_cert, kValidity,
                                           "server." + config.Cluster, server_auth));
  const tlsutil::ExtKeyUsage client_auth[] = {tlsutil::ExtKeyUsage::kClientAuth};
  CVX_ASSIGN(client, tlsutil::GenerateCert(ca_key.key, ca_cert, kValidity,
                                           "client." + config.Cluster, client_auth));

  // The bundle holds the CA key the profile's certificate depends on: both
  // files are written completely first and then put in place back to back,
  // so that a failure to write either leaves the earlier pair as it was.
  auto bundle = PrepareBundle(bundle_path, ca_cert, ca_key.pem, server.cert_pem, server.key_pem);
  if (!bundle) return gofmt::Errorf("unable to store bundle: %w", bundle.error());

  client::ClusterProfile profile = BuildProfile(config);
  profile.TLS = reflect::Ref<client::TLSProfile>::Make({client.cert_pem, client.key_pem, ca_cert});
  auto prepared = profile.Prepare(profile_path);
  if (!prepared) return gofmt::Errorf("unable to store configuration: %w", prepared.error());

  if (auto committed = bundle->Commit(); !committed) {
    return gofmt::Errorf("unable to store bundle: %w",
                         gofmt::Errorf("unable to write bundle file: %w", committed.error()));
  }
  if (auto committed = prepared->Commit(); !committed) {
    return gofmt::Errorf(
        "unable to store configuration: %w",
        gofmt::Errorf("unable to save configuration file %q: %v", profile_path, committed.error()));
  }

  out << gofmt::Sprintf(
      "The bundle file %q has been created. It contains the certificates needed to start a "
      "Corvanix controller.\n",
      config.Output);
  out << "Platform specific YAML files can be generated using the \"cvxctl setup gen\" command.\n";
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewSetupCmd(const cmd::Env& env) {
  auto config = std::make_shared<SetupConfig>();
  config->Output = "./bundle.zip";
  config->Cluster = "default";

  std::vector<std::unique_ptr<cli::Command>> children;
  children.push_back(NewGenCmd(env));
  children.push_back(NewPatchDNSCmd(env));

  auto cmd = cmd::NewCommand("setup", "Setup a cluster to manage", config, env.loaders(),
                             [&env](const SetupConfig& c) { return RunSetup(c, env); });
  cmd::AddListedChildren(*cmd, std::move(children), cli::help::kPlainTemplate);
  return cmd;
}

}  // namespace cvxctl::setup
