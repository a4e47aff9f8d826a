#include "cmd/cvxctl/backup.h"

#include "cmd/command_parts.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/cvxctl/write_file.h"
#include "cmd/frame.h"
#include "gofmt/format.h"
#include "pathutil/pathutil.h"

namespace cvxctl {
namespace backup {

base::Result<> Backup(const BackupConfig& config, cli::Terminal& term) {
  cmd::Frame frame;
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));

  term.StartStep("Running cluster backup");
  auto archive = client->Backup(frame.context(), cvxctl::BackupConfig{config.ArchiveType});
  if (!archive) return term.FailStepf("unable to download backup: %v", archive.error());

  // The output is not expanded: "~" stays as typed.
  const std::string path = pathutil::UniquePath(config.Output, config.ArchiveType);
  if (auto saved = writeFile(path, **archive, frame.context()); !saved) {
    return term.FailStepf("unable to save the generated archive: %v", saved.error());
  }
  term.EndStep();
  term.Info({term.Success("✔"), "Successfully generated backup archive", path});
  return {};
}

}  // namespace backup

std::unique_ptr<cli::Command> NewBackupCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<backup::BackupConfig>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "backup";
  cmd->Description = "Backs up the configuration of a running Corvanix cluster";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = [config](const cli::Args&) {
    return backup::Backup(*config, cli::Terminal::Default());
  };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl
