/*
 * Builds the setup command, with the commands from NewGenCmd and NewPatchDNSCmd as children and a
 * help page listing them; setup's own Run is cmd::NotBuiltYet.
 */
#include "cmd/cvxctl/commands.h"

#include "cli/help/help.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/setup/setup.h"
#include "cmd/cvxctl/setup_config.h"

namespace cvxctl {

std::unique_ptr<cli::Command> NewSetupCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<SetupConfig>();
  config->Output = "./bundle.zip";
  config->Cluster = "default";

  std::vector<std::unique_ptr<cli::Command>> children;
  children.push_back(setup::NewGenCmd(loaders));
  children.push_back(setup::NewPatchDNSCmd(loaders));

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "setup";
  cmd->Description = "Setup a cluster to manage";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  // The page lists the children, which the command owns once added.
  std::vector<const cli::Command*> listed;
  // The raw pointers are taken before the move. They stay valid because AddCommand receives the
  // unique_ptr, so each child object keeps its address.
  for (const auto& child : children) listed.push_back(child.get());
  cmd->CustomHelpFunc = cli::help::PrintHelp(std::move(listed), {}, cli::help::kPlainTemplate);
  for (auto& child : children) (void)cmd->AddCommand(std::move(child));
  return cmd;
}

}  // namespace cvxctl
