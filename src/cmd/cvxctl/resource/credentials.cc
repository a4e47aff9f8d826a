#include "cmd/cvxctl/resource/credentials.h"

#include <iostream>

#include "cli/render/render.h"
#include "cmd/command_parts.h"
#include "cmd/frame.h"
#include "gofmt/format.h"

namespace cvxctl::resource {
namespace {

// Profiles hold 16-bit ports; a value that does not fit is refused rather
// than wrapped to another port.
base::Result<> ValidatePort(std::string_view what, reflect::Int port) {
  if (port < 0 || port > 65535) {
    return gofmt::Errorf("invalid %s port %d: it must be between 0 and 65535", what, port);
  }
  return {};
}

// Splits at every comma, keeping blanks and empty pieces: "" is one empty
// host and "a, b" is "a" and " b".
std::vector<std::string> SplitHosts(std::string_view hosts) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t comma = hosts.find(',');
    out.emplace_back(hosts.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    hosts.remove_prefix(comma + 1);
  }
}

base::Result<> CreateCredentials(const GenCredentialsConfig& config, std::ostream& out) {
  cmd::Frame frame;
  if (auto valid = config.Validate(); !valid) {
    return gofmt::Errorf("unable to validate configuration: %w", valid.error());
  }
  const std::string cluster = ResolveCluster(config.Cluster);
  auto client = frame.Connect(cluster, config.Socket);
  if (!client) return gofmt::Errorf("unable to connect to the cvxctl API: %w", client.error());

  CreateCredentialsRequest request;
  request.set_cluster(cluster);
  auto issued = (*client)->CreateCredentials(frame.context(), request);
  if (!issued) return gofmt::Errorf("unable to generate new credentials: %w", issued.error());

  // The same YAML as the profile store writes, so the output is a profile
  // file as it stands.
  const ClusterConfig profile = BuildCredentialsProfile(config, cluster, *issued);
  if (auto printed = cli::render::Struct(out, "yaml", profile); !printed) {
    return gofmt::Errorf("unable to print the credentials: %w", printed.error());
  }
  return {};
}

}  // namespace

base::Result<> GenCredentialsConfig::Validate() const {
  if (Kubernetes && Swarm) {
    return gofmt::Errorf("swarm and kubernetes cannot be selected at the same time");
  }
  if (!Kubernetes && !Swarm) {
    return gofmt::Errorf("at least one platform must be configured");
  }
  if (const auto& k = Kubernetes) {
    if (k->KubeConfig.empty()) return gofmt::Errorf("missing a kubernetes config path");
    if (k->Namespace.empty()) return gofmt::Errorf("missing a kubernetes namespace");
  }
  if (Swarm && Swarm->Hosts.empty()) return gofmt::Errorf("missing swarm API hosts");
  if (Kubernetes) CVX_TRY(ValidatePort("kubernetes forwarded", Kubernetes->ForwardedPort));
  if (Swarm) CVX_TRY(ValidatePort("swarm", Swarm->Port));
  if (OnPremise) CVX_TRY(ValidatePort("on-premise", OnPremise->Port));
  return {};
}

ClusterConfig BuildCredentialsProfile(const GenCredentialsConfig& config,
                                      const std::string& cluster,
                                      const CreateCredentialsResponse& issued) {
  ClusterConfig profile;
  profile.ClusterName = cluster;
  profile.TLS = reflect::Ref<TLSConfig>::Make({issued.cert(), issued.key(), issued.ca()});
  // Ports were checked by Validate.
  if (const auto& k = config.Kubernetes) {
    profile.Kubernetes = reflect::Ref<KubernetesConfig>::Make(
        {k->KubeConfig, k->Namespace, static_cast<std::uint16_t>(k->ForwardedPort)});
  }
  if (const auto& s = config.Swarm) {
    profile.Swarm = reflect::Ref<SwarmConfig>::Make(
        {SplitHosts(s->Hosts), static_cast<std::uint16_t>(s->Port)});
  }
  if (const auto& o = config.OnPremise) {
    profile.OnPremise = reflect::Ref<OnPremiseConfig>::Make(
        {SplitHosts(o->Hosts), static_cast<std::uint16_t>(o->Port)});
  }
  return profile;
}

std::unique_ptr<cli::Command> Credentials::Create(std::string name,
                                                  const cli::Loaders& loaders) const {
  auto config = std::make_shared<GenCredentialsConfig>();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Create cluster credentials";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = [config](const cli::Args&) { return CreateCredentials(*config, std::cout); };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::resource
