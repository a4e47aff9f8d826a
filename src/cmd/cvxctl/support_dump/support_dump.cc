/*
 * Implements the streaming `support-dump`. A transfer frame connects, and the archive is written
 * into an ArchiveFile as it arrives while a progress line tracks it. The file is committed only
 * when the call succeeded. The path is first made unique from Output and the Env's local stamp,
 * then has "~" and variables expanded. A failure inside the ArchiveFile is reported as a save
 * failure, not as a retrieval failure.
 */
#include "cmd/cvxctl/support_dump/support_dump.h"

#include "cli/progress_line.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/cvxctl/write_file.h"
#include "cmd/frame.h"
#include "pathutil/pathutil.h"

namespace cvxctl::support_dump {

base::Result<> SupportDump(const SupportDumpConfig& config, const cmd::Env& env) {
  // A transfer frame has no overall deadline. Only connecting and each pause are bounded, by the
  // Env's transfer timeout.
  cmd::Frame frame(env.dial(), cmd::Frame::Transfer{env.transfer_timeout()});
  CVX_ASSIGN(client, frame.Connect(config.Target));
  cli::Terminal& term = env.terminal();

  term.StartStep("Collecting support information");
  // As for backup: the name first, then "~" expanded.
  const std::string path = pathutil::Expand(
      pathutil::UniquePath(config.Output, ".tar.gz", env.LocalStamp()), env.lookup());
  // The archive is written as it arrives; the second step commits it.
  ArchiveFile file(path);
  cli::ProgressLine progress(env.err(), env.progress());
  client::CallOptions opts = frame.transfer_options();
  opts.progress = [&progress](std::uint64_t done, std::uint64_t total) {
    progress.Update(done, total);
  };
  auto dump = client->SupportDump(frame.context(), file, opts);
  // Cleared whatever the outcome, before any further terminal output.
  progress.Clear();
  // When the file itself failed, that failure stopped the download, so it falls through and is
  // reported under the saving step.
  if (!dump && !file.failure()) {
    return term.FailStepf("unable to retrieve support data: %v", dump.error());
  }

  term.StartStep("Saving archive file");
  // Without a successful call nothing is committed, so an earlier file at path stays as it was.
  auto saved = dump ? file.Commit() : base::Result<>(*file.failure());
  if (!saved) return term.FailStepf("unable to save the generated archive: %v", saved.error());
  term.Info({term.Success("✔"), "Successfully generated support file", path});
  term.EndStep();
  return {};
}

std::unique_ptr<cli::Command> NewSupportDumpCmd(const cmd::Env& env) {
  return cmd::NewCommand(
      "support-dump", "Gather data from the cluster to assist in support",
      std::make_shared<SupportDumpConfig>(), env.loaders(),
      [&env](const SupportDumpConfig& config) { return SupportDump(config, env); });
}

}  // namespace cvxctl::support_dump
