#include "cmd/cvxctl/commands.h"

#include "cmd/cvxctl/support/support.h"

namespace cvxctl::support {

std::unique_ptr<cli::Command> NewSupportCmd(const cmd::Env& env) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "support";
  cmd->Resources = env.loaders();
  cmd->Hidden = true;
  (void)cmd->AddCommand(NewConfigsCmd(env));
  (void)cmd->AddCommand(NewRemoveConfigCmd(env));
  (void)cmd->AddCommand(NewServicesCmd(env));
  (void)cmd->AddCommand(NewTasksCmd(env));
  return cmd;
}

}  // namespace cvxctl::support
