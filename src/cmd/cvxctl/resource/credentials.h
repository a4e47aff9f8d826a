// Client credentials issued by a running cluster and printed as a cluster
// profile, for another workstation to import: created only.
#pragma once

#include <string>

#include "base/error.h"
#include "client/api.pb.h"
#include "client/profile.h"
#include "cmd/platform_config.h"
#include "cmd/resources.h"
#include "reflect/reflect.h"

namespace cvxctl::resource {

// Settings of `create credentials`. A platform section exists once one of its
// flags is given (a bare --kubernetes, --swarm or --onpremise is enough).
struct GenCredentialsConfig {
  std::string Cluster;
  std::string Socket;
  reflect::Ref<cmd::KubernetesFlags> Kubernetes;
  reflect::Ref<cmd::SwarmFlags> Swarm;
  reflect::Ref<cmd::OnPremiseFlags> OnPremise;

  // Checks the settings before anything is sent, in this order: not both
  // Kubernetes and Swarm; at least one of them (On-Premise alone does not
  // count); the Kubernetes kube config path, then its namespace; the Swarm
  // hosts; then that every port given fits in 16 bits. The error is the
  // bare problem ("missing swarm API hosts").
  [[nodiscard]] base::Result<> Validate() const;
};
CVX_REFLECT(GenCredentialsConfig, "resource.genCredentialsConfig") {
  r.Field("Cluster", &GenCredentialsConfig::Cluster, R"(description:"The cluster name")");
  r.Field("Socket", &GenCredentialsConfig::Socket,
          R"(description:"Path to the Corvanix socket" complete:"file")");
  r.Field("Kubernetes", &GenCredentialsConfig::Kubernetes,
          R"(description:"Kubernetes configuration" label:"allowEmpty")");
  r.Field("Swarm", &GenCredentialsConfig::Swarm,
          R"(description:"Swarm configuration" label:"allowEmpty")");
  r.Field("OnPremise", &GenCredentialsConfig::OnPremise,
          R"(description:"On-Premise configuration" label:"allowEmpty")");
}

// The profile handed out for `cluster` with the issued material: the
// platform sections that were given, hosts split at every "," (kept as
// written, empty pieces included).
client::ClusterProfile BuildCredentialsProfile(const GenCredentialsConfig& config,
                                               const std::string& cluster,
                                               const CreateCredentialsResponse& issued);

class Credentials : public cmd::CreatableResource {
 public:
  std::string Plural() const override { return "credentials"; }
  std::vector<std::string> ShortNames() const override { return {"c", "cred", "creds"}; }
  std::string Singular() const override { return "credentials"; }

  std::unique_ptr<cli::Command> Create(std::string name, const cmd::Env& env) const override;
};

}  // namespace cvxctl::resource
