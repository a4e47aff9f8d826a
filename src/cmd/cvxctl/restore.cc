/*
 * Implements the restore command. Its Run hands the flag-filled RestoreConfig to Restore, which
 * connects to the cluster and asks it to restore from the expanded backup path while reporting
 * each step on the terminal.
 */
#include "cmd/cvxctl/backup.h"

#include "cmd/command_parts.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/frame.h"
#include "gofmt/format.h"
#include "pathutil/pathutil.h"

namespace cvxctl {
namespace backup {

base::Result<> Restore(const RestoreConfig& config, cli::Terminal& term) {
  cmd::Frame frame;
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));

  const std::string path = pathutil::Expand(config.Backup);
  term.StartStep("Running cluster restore");
  // The expanded path is what gets sent, but the success line shows config.Backup as typed.
  if (auto restored = client->Restore(frame.context(), path, config.Force); !restored) {
    return term.FailStepf("unable to restore backup: %v", restored.error());
  }
  term.EndStep();
  term.Info({term.Success("✔"), "Successfully restored from previous backup", config.Backup});
  return {};
}

}  // namespace backup

std::unique_ptr<cli::Command> NewRestoreCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<backup::RestoreConfig>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "restore";
  cmd->Description = "Restore a previously backed up cluster configuration";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  // The lambda shares config with SetConfiguration, so it reads the flag values parsed into that
  // same record.
  cmd->Run = [config](const cli::Args&) {
    return backup::Restore(*config, cli::Terminal::Default());
  };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl
