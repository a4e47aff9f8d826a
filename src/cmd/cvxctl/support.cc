#include "cmd/cvxctl/commands.h"

#include "cmd/cvxctl/support/support.h"

namespace cvxctl {

std::unique_ptr<cli::Command> NewSupportCmd(const cli::Loaders& loaders) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "support";
  cmd->Resources = loaders;
  cmd->Hidden = true;
  (void)cmd->AddCommand(support::NewConfigsCmd(loaders));
  (void)cmd->AddCommand(support::NewRemoveConfigCmd(loaders));
  (void)cmd->AddCommand(support::NewServicesCmd(loaders));
  (void)cmd->AddCommand(support::NewTasksCmd(loaders));
  return cmd;
}

}  // namespace cvxctl
