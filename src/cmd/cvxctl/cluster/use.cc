#include "cmd/cvxctl/cluster/cluster.h"

#include "cmd/command_parts.h"

namespace cvxctl::cluster {
namespace {

struct UseConfig {
  std::string Name;
};
CVX_REFLECT(UseConfig, "cluster.useConfig") {
  r.Field("Name", &UseConfig::Name, R"(description:"The name of the cluster to set into context")");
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
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::cluster
