/*
 * Uploads a local backup archive to the cluster and reports the outcome as one terminal step, with
 * a progress line on the error stream while bytes move. NewRestoreCmd binds it to the restore
 * command. The Frame is made in transfer mode from the Env's transfer timeout, and its transfer
 * call options carry the progress callback.
 */
#include "cli/progress_line.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/backup/backup.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/frame.h"
#include "gofmt/format.h"
#include "pathutil/pathutil.h"

namespace cvxctl {
namespace backup {

base::Result<> Restore(const RestoreConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial(), cmd::Frame::Transfer{env.transfer_timeout()});
  CVX_ASSIGN(client, frame.Connect(config.Target));
  cli::Terminal& term = env.terminal();

  // Expanded with the Env's lookup before use, but the success message still shows config.Backup
  // as given.
  const std::string path = pathutil::Expand(config.Backup, env.lookup());
  term.StartStep("Running cluster restore");
  cli::ProgressLine progress(env.err(), env.progress());
  client::CallOptions opts = frame.transfer_options();
  // Each report of bytes done out of total redraws the same line.
  opts.progress = [&progress](std::uint64_t done, std::uint64_t total) {
    progress.Update(done, total);
  };
  auto restored = client->Restore(frame.context(), path, config.Force, opts);
  // Cleared before either ending, so the step's result is not written over a half-drawn progress
  // line.
  progress.Clear();
  if (!restored) return term.FailStepf("unable to restore backup: %v", restored.error());
  term.EndStep();
  term.Info({term.Success("✔"), "Successfully restored from previous backup", config.Backup});
  return {};
}

std::unique_ptr<cli::Command> NewRestoreCmd(const cmd::Env& env) {
  return cmd::NewCommand(
      "restore", "Restore a previously backed up cluster configuration",
      std::make_shared<backup::RestoreConfig>(), env.loaders(),
      [&env](const backup::RestoreConfig& config) { return backup::Restore(config, env); });
}

}  // namespace backup
}  // namespace cvxctl
