/*
 * Implements `support-dump` as a single response: a command frame connects, the cluster returns
 * the whole support archive, and writeFile saves those bytes at a unique path made from Output and
 * the Env's clock. Each phase is reported as a terminal step, and a failure ends its step with a
 * message.
 */
#include "cmd/cvxctl/support_dump.h"

#include <sstream>

#include "cmd/command_parts.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/cvxctl/write_file.h"
#include "cmd/frame.h"
#include "pathutil/pathutil.h"

namespace cvxctl {

base::Result<> SupportDump(const SupportDumpConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  cli::Terminal& term = env.terminal();

  term.StartStep("Collecting support information");
  auto dump = client->SupportDump(frame.context(), Empty());
  if (!dump) return term.FailStepf("unable to retrieve support data: %v", dump.error());

  term.StartStep("Saving archive file");
  const std::string path = pathutil::UniquePath(config.Output, ".tar.gz", env.Now());
  // The archive string is moved out of the response into the stream that writeFile reads.
  std::istringstream archive(std::move(*dump->mutable_archive()));
  // With the frame's context, an interrupt stops the save without replacing anything. The frame's
  // deadline passing does not stop it.
  if (auto saved = writeFile(path, archive, frame.context()); !saved) {
    return term.FailStepf("unable to save the generated archive: %v", saved.error());
  }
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

}  // namespace cvxctl
