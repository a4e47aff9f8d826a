/*
 * Builds the `recover` command, whose action opens one connection to the cluster named in its
 * settings or through its socket and sends a single Recover request with an empty body; a failed
 * call is wrapped as "unable to recover node: %w".
 */
#include "cmd/cvxctl/backup.h"

#include "cmd/command_parts.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/frame.h"
#include "gofmt/format.h"

namespace cvxctl {
namespace backup {

base::Result<> Recover(const RecoverConfig& config) {
  cmd::Frame frame;
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));
  if (auto recovered = client->Recover(frame.context(), Empty()); !recovered) {
    return gofmt::Errorf("unable to recover node: %w", recovered.error());
  }
  return {};
}

}  // namespace backup

std::unique_ptr<cli::Command> NewRecoverCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<backup::RecoverConfig>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "recover";
  cmd->Description = "Recovers a cluster that has lost quorum";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  // The lambda keeps its own copy of the shared pointer handed to SetConfiguration, so Run reads
  // the same settings object.
  cmd->Run = [config](const cli::Args&) { return backup::Recover(*config); };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl
