// Settings of `setup`, which prepares a new cluster: its certificate
// authority and credentials, the controllers' credential bundle and the
// local profile.
#pragma once

#include <string>

#include "cmd/platform_config.h"
#include "reflect/reflect.h"

namespace cvxctl::setup {

// A platform section exists once one of its flags is given (a bare
// --kubernetes, --swarm or --onpremise is enough) and then holds its
// defaults. The cluster name is taken as given: the default cluster of the
// tool configuration plays no part here.
struct SetupConfig {
  std::string Output;
  bool Force = false;
  reflect::Ref<cmd::KubernetesFlags> Kubernetes;
  reflect::Ref<cmd::SwarmFlags> Swarm;
  reflect::Ref<cmd::OnPremiseFlags> OnPremise;
  std::string Cluster;
};
CVX_REFLECT(SetupConfig, "cvxctl.setupConfig") {
  r.Field("Output", &SetupConfig::Output,
          R"(description:"The path to store the installation bundle" complete:"file")");
  r.Field("Force", &SetupConfig::Force,
          R"(description:"Force the installation to proceed over a previous installation")");
  r.Field("Kubernetes", &SetupConfig::Kubernetes,
          R"(description:"Kubernetes configuration" label:"allowEmpty")");
  r.Field("Swarm", &SetupConfig::Swarm, R"(description:"Swarm configuration" label:"allowEmpty")");
  r.Field("OnPremise", &SetupConfig::OnPremise,
          R"(description:"On-Premise configuration" label:"allowEmpty")");
  r.Field("Cluster", &SetupConfig::Cluster, R"(description:"The cluster name to install under")");
}

}  // namespace cvxctl::setup
