/*
 * Asks the node named by the target to recover through a single RPC, and registers that action as
 * the recover command, whose config the Env's loaders fill before the action runs.
 */
#include "cmd/cvxctl/backup/backup.h"

#include "cmd/command_parts.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/frame.h"
#include "gofmt/format.h"

namespace cvxctl {
namespace backup {

// Unlike Restore, this builds its Frame with no Transfer setting; a failed call is wrapped with
// %w.
base::Result<> Recover(const RecoverConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  if (auto recovered = client->Recover(frame.context(), client::Empty()); !recovered) {
    return gofmt::Errorf("unable to recover node: %w", recovered.error());
  }
  return {};
}

std::unique_ptr<cli::Command> NewRecoverCmd(const cmd::Env& env) {
  return cmd::NewCommand(
      "recover", "Recovers a cluster that has lost quorum",
      std::make_shared<backup::RecoverConfig>(), env.loaders(),
      [&env](const backup::RecoverConfig& config) { return backup::Recover(config, env); });
}

}  // namespace backup
}  // namespace cvxctl
