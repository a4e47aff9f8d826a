/*
 * Builds the hidden `remove-config` subcommand and its action, which connects through a command
 * frame to the target cluster and asks it to remove one support configuration by its ID.
 */
#include "cmd/command_parts.h"
#include "cmd/cvxctl/support/support.h"
#include "cmd/frame.h"
#include "gofmt/format.h"

namespace cvxctl::support {

base::Result<> RemoveConfig(const RemoveConfigConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  SupportRemoveConfigRequest request;
  request.set_id(config.ID);
  // A failed call is wrapped with the ID quoted. The frame's destructor closes the client after
  // either return.
  if (auto removed = client->SupportRemoveConfig(frame.context(), request); !removed) {
    return gofmt::Errorf("unable to remove config %q: %v", config.ID, removed.error());
  }
  return {};
}

std::unique_ptr<cli::Command> NewRemoveConfigCmd(const cmd::Env& env) {
  auto cmd = cmd::NewCommand(
      "remove-config", "", std::make_shared<RemoveConfigConfig>(), env.loaders(),
      [&env](const RemoveConfigConfig& config) { return RemoveConfig(config, env); });
  cmd->CustomHelpFunc = nullptr;
  cmd->Hidden = true;
  return cmd;
}

}  // namespace cvxctl::support
