/*
 * Assembles the hidden `support` command on the Env's loaders and attaches its four subcommands,
 * discarding what AddCommand returns.
 */
#include "cmd/cvxctl/commands.h"

#include "cmd/cvxctl/support/support.h"

namespace cvxctl::support {

std::unique_ptr<cli::Command> NewSupportCmd(const cmd::Env& env) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "support";
  cmd->Resources = env.loaders();
  cmd->Hidden = true;
  (void)cmd->AddCommand(support::NewConfigsCmd(env));
  (void)cmd->AddCommand(support::NewRemoveConfigCmd(env));
  (void)cmd->AddCommand(support::NewServicesCmd(env));
  (void)cmd->AddCommand(support::NewTasksCmd(env));
  return cmd;
}

}  // namespace cvxctl::support
