/*
 * Implements the backup command in one pass: it connects through a cmd::Frame, downloads the whole
 * archive into memory, and then writes it to a name built from Output, ArchiveType and the Env's
 * clock. Each step is reported on the Env's terminal. NewBackupCmd binds the parsed BackupConfig
 * to Backup.
 */
#include "cmd/cvxctl/backup.h"

#include "cmd/command_parts.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/cvxctl/write_file.h"
#include "cmd/frame.h"
#include "gofmt/format.h"
#include "pathutil/pathutil.h"

namespace cvxctl {
namespace backup {

base::Result<> Backup(const BackupConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  // CVX_ASSIGN returns the connection's error at once, before StartStep, so a failed connect
  // prints no step line.
  CVX_ASSIGN(client, frame.Connect(config.Target));
  cli::Terminal& term = env.terminal();

  term.StartStep("Running cluster backup");
  auto archive = client->Backup(frame.context(), cvxctl::BackupConfig{config.ArchiveType});
  if (!archive) return term.FailStepf("unable to download backup: %v", archive.error());

  // The output is not expanded: "~" stays as typed.
  const std::string path = pathutil::UniquePath(config.Output, config.ArchiveType, env.Now());
  if (auto saved = writeFile(path, **archive, frame.context()); !saved) {
    return term.FailStepf("unable to save the generated archive: %v", saved.error());
  }
  term.EndStep();
  term.Info({term.Success("✔"), "Successfully generated backup archive", path});
  return {};
}

}  // namespace backup

// The lambda keeps a reference to env, so the Env must outlive the returned command.
std::unique_ptr<cli::Command> NewBackupCmd(const cmd::Env& env) {
  return cmd::NewCommand(
      "backup", "Backs up the configuration of a running Corvanix cluster",
      std::make_shared<backup::BackupConfig>(), env.loaders(),
      [&env](const backup::BackupConfig& config) { return backup::Backup(config, env); });
}

}  // namespace cvxctl
