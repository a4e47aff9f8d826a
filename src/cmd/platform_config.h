// The platform sections of the settings that describe how to reach a
// cluster's controllers: `setup` stores them in the new profile, and
// `create credentials` prints them in the profile it hands out.
//
// Each section is absent until one of its flags is given; a created section
// receives the defaults below.
#pragma once

#include <string>

#include "base/error.h"
#include "client/profile.h"
#include "reflect/reflect.h"

namespace cmd {

struct KubernetesConfig {
  std::string KubeConfig;
  std::string Namespace;
  reflect::Int ForwardedPort = 0;

  void SetDefaults() { Namespace = "corvanix"; }
};
CVX_REFLECT(KubernetesConfig, "cmd.kubernetesConfig") {
  r.Field(
      "KubeConfig", &KubernetesConfig::KubeConfig,
      R"~(description:"Path to the Kubernetes config file (usually located in $HOME/.kube/config)")~");
  r.Field("Namespace", &KubernetesConfig::Namespace,
          R"(description:"Kubernetes namespace to install Corvanix in")");
  r.Field("ForwardedPort", &KubernetesConfig::ForwardedPort,
          R"(description:"Local port to forward the API on")");
}

struct SwarmConfig {
  std::string Hosts;
  reflect::Int Port = 0;

  void SetDefaults() { Port = 55055; }
};
CVX_REFLECT(SwarmConfig, "cmd.swarmConfig") {
  r.Field(
      "Hosts", &SwarmConfig::Hosts,
      R"(description:"A comma separated list of hosts/IPs to connect to the Corvanix Controller API on")");
  r.Field("Port", &SwarmConfig::Port,
          R"(description:"The port on which to connect to the Corvanix Controller API on")");
}

// Same fields as SwarmConfig; the hosts' description is worded differently.
struct OnPremiseConfig {
  std::string Hosts;
  reflect::Int Port = 0;

  void SetDefaults() { Port = 55055; }
};
CVX_REFLECT(OnPremiseConfig, "cmd.onPremiseConfig") {
  r.Field(
      "Hosts", &OnPremiseConfig::Hosts,
      R"(description:"A comma-separated list of hosts/IPs to connect to the Corvanix Controller API on")");
  r.Field("Port", &OnPremiseConfig::Port,
          R"(description:"The port on which to connect to the Corvanix Controller API on")");
}

// Checks the ports of the sections that are given: profiles hold 16-bit
// ports, so a value that does not fit is refused rather than wrapped to
// another port ("invalid swarm port 70000: it must be between 0 and 65535").
base::Result<> ValidatePorts(const reflect::Ref<KubernetesConfig>& kubernetes,
                             const reflect::Ref<SwarmConfig>& swarm,
                             const reflect::Ref<OnPremiseConfig>& on_premise);

// Sets the platform sections of `profile` from the settings' sections that
// are given; hosts are split at every comma (no trimming, empty pieces kept).
// The ports must have passed ValidatePorts.
void SetPlatforms(client::ClusterConfig& profile, const reflect::Ref<KubernetesConfig>& kubernetes,
                  const reflect::Ref<SwarmConfig>& swarm,
                  const reflect::Ref<OnPremiseConfig>& on_premise);

}  // namespace cmd
