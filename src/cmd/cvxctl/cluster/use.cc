#include <algorithm>
#include <iostream>

#include "cmd/command_parts.h"
#include "cmd/cvxctl/cluster/cluster.h"
#include "cvxctl/profile.h"
#include "gofmt/format.h"

namespace cvxctl::cluster {
namespace {

struct UseConfig {
  std::string Name;
};
CVX_REFLECT(UseConfig, "cluster.useConfig") {
  r.Field("Name", &UseConfig::Name, R"(description:"The name of the cluster to set into context")");
}

// Makes `name` the default cluster. The name must be one that the listing
// gives (compared exactly), even when no NAME.yaml backs it.
base::Result<> Use(const std::string& name, std::ostream& out) {
  CVX_ASSIGN(clusters, GetClusters());
  if (std::ranges::find(clusters, name) == clusters.end()) {
    return gofmt::Errorf("cluster %q does not exists", name);
  }
  CVX_ASSIGN(config, ReadConfig());
  config.Cluster = name;
  CVX_TRY(config.Store());
  out << gofmt::Sprintf("Cluster context has been set to %q\n", name);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewUseCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<UseConfig>();
  config->Name = "default";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "use";
  cmd->Description = "Set the cluster context";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = [config](const cli::Args&) { return Use(config->Name, std::cout); };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::cluster
