#include "cmd/cvxctl/setup/setup.h"

#include "cmd/command_parts.h"

namespace cvxctl::setup {
namespace {

struct PatchDNSConfig {
  std::string Cluster;
  std::string ClusterDomain;
  bool Verbose = false;
};
CVX_REFLECT(PatchDNSConfig, "setup.patchDNSConfig") {
  r.Field("Cluster", &PatchDNSConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("ClusterDomain", &PatchDNSConfig::ClusterDomain,
          R"(description:"The internal kubernetes cluster domain")");
  r.Field("Verbose", &PatchDNSConfig::Verbose, R"(description:"Show verbose errors")");
}

}  // namespace

std::unique_ptr<cli::Command> NewPatchDNSCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<PatchDNSConfig>();
  config->ClusterDomain = "cluster.local";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "patch-dns";
  cmd->Description = "Patches the cluster's DNS for service mesh usage";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::setup
