#include "cmd/cvxctl/cluster/cluster.h"

#include "cmd/command_parts.h"

namespace cvxctl::cluster {

std::unique_ptr<cli::Command> NewGetCmd(const cli::Loaders& loaders) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "get";
  cmd->Description = "Get the clusters configured on cvxctl";
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::cluster
