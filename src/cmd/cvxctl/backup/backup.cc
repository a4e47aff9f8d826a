/*
 * Implements the backup command as a streamed transfer. The archive is written into an ArchiveFile
 * as it arrives, a ProgressLine on the error stream follows the byte counts, and the file is
 * committed only after the download succeeds. The frame's transfer options carry the timeout and
 * the progress callback into the client call.
 */
#include "cmd/cvxctl/backup/backup.h"

#include "cli/progress_line.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/cvxctl/write_file.h"
#include "cmd/frame.h"
#include "gofmt/format.h"
#include "pathutil/pathutil.h"

namespace cvxctl {
namespace backup {

base::Result<> Backup(const BackupConfig& config, const cmd::Env& env) {
  // The Transfer frame applies the Env's transfer timeout to connecting and to each pause, not to
  // the whole download.
  cmd::Frame frame(env.dial(), cmd::Frame::Transfer{env.transfer_timeout()});
  CVX_ASSIGN(client, frame.Connect(config.Target));
  cli::Terminal& term = env.terminal();

  term.StartStep("Running cluster backup");
  // The name is made before the cut, "~" expanded after it: a trailing
  // separator still asks for a time-stamped name.
  const std::string path = pathutil::Expand(
      pathutil::UniquePath(config.Output, config.ArchiveType, env.LocalStamp()), env.lookup());
  ArchiveFile file(path);
  cli::ProgressLine progress(env.err(), env.progress());
  client::CallOptions opts = frame.transfer_options();
  opts.progress = [&progress](std::uint64_t done, std::uint64_t total) {
    progress.Update(done, total);
  };
  auto archive =
      client->Backup(frame.context(), client::BackupOptions{config.ArchiveType}, file, opts);
  // A failed call counts as a download error only when the file itself did not fail; a write
  // failure is reported as the save error instead.
  if (!archive && !file.failure()) {
    progress.Clear();
    return term.FailStepf("unable to download backup: %v", archive.error());
  }
  // Commit runs only after a whole download; otherwise the file's own failure becomes the result.
  auto saved = archive ? file.Commit() : base::Result<>(*file.failure());
  progress.Clear();
  if (!saved) return term.FailStepf("unable to save the generated archive: %v", saved.error());
  term.EndStep();
  term.Info({term.Success("✔"), "Successfully generated backup archive", path});
  return {};
}

std::unique_ptr<cli::Command> NewBackupCmd(const cmd::Env& env) {
  return cmd::NewCommand(
      "backup", "Backs up the configuration of a running Corvanix cluster",
      std::make_shared<backup::BackupConfig>(), env.loaders(),
      [&env](const backup::BackupConfig& config) { return backup::Backup(config, env); });
}

}  // namespace backup
}  // namespace cvxctl
