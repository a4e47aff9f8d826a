#include "cmd/cvxctl/commands.h"

#include "cli/help/help.h"
#include "cmd/cvxctl/cluster/cluster.h"

namespace cvxctl {

std::unique_ptr<cli::Command> NewClusterCmd(const cli::Loaders& loaders) {
  std::vector<std::unique_ptr<cli::Command>> children;
  children.push_back(cluster::NewUseCmd(loaders));
  children.push_back(cluster::NewGetCmd(loaders));
  children.push_back(cluster::NewImportCmd(loaders));

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "cluster";
  cmd->Description = "Manage clusters";
  cmd->Resources = loaders;
  // The page lists the children, which the command owns once added.
  std::vector<const cli::Command*> listed;
  for (const auto& child : children) listed.push_back(child.get());
  cmd->CustomHelpFunc = cli::help::PrintHelp(std::move(listed), {}, cli::help::kPlainTemplate);
  for (auto& child : children) (void)cmd->AddCommand(std::move(child));
  return cmd;
}

}  // namespace cvxctl
