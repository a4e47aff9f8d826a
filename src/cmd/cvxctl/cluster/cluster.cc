#include "cmd/cvxctl/commands.h"

#include "cli/help/help.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/cluster/cluster.h"

namespace cvxctl::cluster {

std::unique_ptr<cli::Command> NewClusterCmd(const cmd::Env& env) {
  std::vector<std::unique_ptr<cli::Command>> children;
  children.push_back(cluster::NewUseCmd(env));
  children.push_back(cluster::NewGetCmd(env));
  children.push_back(cluster::NewImportCmd(env));

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "cluster";
  cmd->Description = "Manage clusters";
  cmd->Resources = env.loaders();
  cmd::AddListedChildren(*cmd, std::move(children), cli::help::kPlainTemplate);
  return cmd;
}

}  // namespace cvxctl::cluster
