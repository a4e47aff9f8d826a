#include <algorithm>
#include <ostream>

#include "client/profile.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/cluster/cluster.h"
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
base::Result<> Use(const std::string& name, std::ostream& out, const base::Getenv& getenv) {
  CVX_ASSIGN(clusters, client::GetClusters(getenv));
  if (std::ranges::find(clusters, name) == clusters.end()) {
    return gofmt::Errorf("cluster %q does not exists", name);
  }
  CVX_ASSIGN(config, client::ReadConfig(getenv));
  config.Cluster = name;
  CVX_TRY(config.Store(getenv));
  out << gofmt::Sprintf("Cluster context has been set to %q\n", name);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewUseCmd(const cmd::Env& env) {
  auto config = std::make_shared<UseConfig>();
  config->Name = "default";
  return cmd::NewCommand(
      "use", "Set the cluster context", config, env.loaders(),
      [&env](const UseConfig& c) { return Use(c.Name, env.out(), env.lookup()); });
}

}  // namespace cvxctl::cluster
