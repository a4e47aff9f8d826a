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

struct KubernetesFlags {
  std::string KubeConfig;
  std::string Namespace;
  reflect::Int ForwardedPort = 0;

  void SetDefaults() { Namespace = "corvanix"; }
};
CVX_REFLECT(KubernetesFlags, "cmd.kubernetesConfig") {
  r.Field(
      "KubeConfig", &KubernetesFlags::KubeConfig,
      R"~(description:"Path to the Kubernetes config file (usually located in $HOME/.kube/config)" complete:"file")~");
  r.Field("Namespace", &KubernetesFlags::Namespace,
          R"(description:"Kubernetes namespace to install Corvanix in")");
  r.Field("ForwardedPort", &KubernetesFlags::ForwardedPort,
          R"(description:"Local port to forward the API on")");
}

struct SwarmFlags {
  std::string Hosts;
  reflect::Int Port = 0;

  void SetDefaults() { Port = 55055; }
};
CVX_REFLECT(SwarmFlags, "cmd.swarmConfig") {
  r.Field(
      "Hosts", &SwarmFlags::Hosts,
      R"(description:"A comma separated list of hosts/IPs to connect to the Corvanix Controller API on")");
  r.Field("Port", &SwarmFlags::Port,
          R"(description:"The port on which to connect to the Corvanix Controller API on")");
}

// Same fields as SwarmFlags; the hosts' description is worded differently.
struct OnPremiseFlags {
  std::string Hosts;
  reflect::Int Port = 0;

  void SetDefaults() { Port = 55055; }
};
CVX_REFLECT(OnPremiseFlags, "cmd.onPremiseConfig") {
  r.Field(
      "Hosts", &OnPremiseFlags::Hosts,
      R"(description:"A comma-separated list of hosts/IPs to connect to the Corvanix Controller API on")");
  r.Field("Port", &OnPremiseFlags::Port,
          R"(description:"The port on which to connect to the Corvanix Controller API on")");
}

// Checks the ports of the sections that are given: profiles hold 16-bit
// ports, so a value that does not fit is refused rather than wrapped to
// another port ("invalid swarm port 70000: it must be between 0 and 65535").
base::Result<> ValidatePorts(const reflect::Ref<KubernetesFlags>& kubernetes,
                             const reflect::Ref<SwarmFlags>& swarm,
                             const reflect::Ref<OnPremiseFlags>& on_premise);

// Sets the platform sections of `profile` from the settings' sections that
// are given; hosts are split at every comma (no trimming, empty pieces kept).
// The ports must have passed ValidatePorts.
void SetPlatforms(client::ClusterProfile& profile, const reflect::Ref<KubernetesFlags>& kubernetes,
                  const reflect::Ref<SwarmFlags>& swarm,
                  const reflect::Ref<OnPremiseFlags>& on_premise);

}  // namespace cmd
