/*
 * Creates client credentials for a cluster. The action checks the settings, then resolves and
 * checks the cluster name, connects, and asks the cluster to issue a certificate, key and CA for
 * that name. It then prints them on the Env's output as a YAML cluster profile that
 * BuildCredentialsProfile assembles from the settings and the issued material. Every check runs
 * before Connect, so no request is sent when one of them fails.
 */
#include "cmd/cvxctl/resource/credentials.h"

#include <ostream>

#include "cli/render/render.h"
#include "cmd/command_parts.h"
#include "cmd/frame.h"
#include "gofmt/format.h"

namespace cvxctl::resource {
namespace {

base::Result<> CreateCredentials(const GenCredentialsConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  if (auto valid = config.Validate(); !valid) {
    return gofmt::Errorf("unable to validate configuration: %w", valid.error());
  }
  // The check on the next step runs on the resolved name, so it applies to the name that is
  // actually sent and printed.
  const std::string cluster = client::ResolveCluster(config.Cluster, env.lookup());
  // The credentials become a profile of that name.
  if (auto valid = client::ValidateClusterName(cluster); !valid) {
    return gofmt::Errorf("unable to validate configuration: %w", valid.error());
  }
  auto client = frame.Connect(cluster, config.Socket);
  if (!client) return gofmt::Errorf("unable to connect to the cvxctl API: %w", client.error());

  CreateCredentialsRequest request;
  request.set_cluster(cluster);
  auto issued = (*client)->CreateCredentials(frame.context(), request);
  if (!issued) return gofmt::Errorf("unable to generate new credentials: %w", issued.error());

  // The same YAML as the profile store writes, so the output is a profile
  // file as it stands.
  const client::ClusterProfile profile = BuildCredentialsProfile(config, cluster, *issued);
  if (auto printed = cli::render::Struct(env.out(), "yaml", profile); !printed) {
    return gofmt::Errorf("unable to print the credentials: %w", printed.error());
  }
  return {};
}

}  // namespace

base::Result<> GenCredentialsConfig::Validate() const {
  // The first failing rule decides the message: with both Kubernetes and Swarm given, the conflict
  // is reported even when the Kubernetes fields are empty.
  if (Kubernetes && Swarm) {
    return gofmt::Errorf("swarm and kubernetes cannot be selected at the same time");
  }
  // On-Premise is not counted here, so settings with only --onpremise fail.
  if (!Kubernetes && !Swarm) {
    return gofmt::Errorf("at least one platform must be configured");
  }
  if (const auto& k = Kubernetes) {
    if (k->KubeConfig.empty()) return gofmt::Errorf("missing a kubernetes config path");
    if (k->Namespace.empty()) return gofmt::Errorf("missing a kubernetes namespace");
  }
  if (Swarm && Swarm->Hosts.empty()) return gofmt::Errorf("missing swarm API hosts");
  // Ports are checked last, across all three sections, and that error is returned as it stands.
  return cmd::ValidatePorts(Kubernetes, Swarm, OnPremise);
}

client::ClusterProfile BuildCredentialsProfile(const GenCredentialsConfig& config,
                                               const std::string& cluster,
                                               const CreateCredentialsResponse& issued) {
  client::ClusterProfile profile;
  profile.ClusterName = cluster;
  profile.TLS = reflect::Ref<client::TLSProfile>::Make({issued.cert(), issued.key(), issued.ca()});
  // Ports were checked by Validate.
  cmd::SetPlatforms(profile, config.Kubernetes, config.Swarm, config.OnPremise);
  return profile;
}

std::unique_ptr<cli::Command> Credentials::Create(std::string name, const cmd::Env& env) const {
  // The settings start empty; the lambda captures `env` by reference, so the Env must outlive the
  // returned command.
  return cmd::NewCommand(
      std::move(name), "Create cluster credentials", std::make_shared<GenCredentialsConfig>(),
      env.loaders(), [&env](const GenCredentialsConfig& c) { return CreateCredentials(c, env); });
}

}  // namespace cvxctl::resource
