#include "cmd/cvxctl/support_dump.h"

#include <sstream>

#include "cmd/command_parts.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/cvxctl/write_file.h"
#include "cmd/frame.h"
#include "pathutil/pathutil.h"

namespace cvxctl {

base::Result<> SupportDump(const SupportDumpConfig& config, cli::Terminal& term) {
  cmd::Frame frame;
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));

  term.StartStep("Collecting support information");
  auto dump = client->SupportDump(frame.context(), Empty());
  if (!dump) return term.FailStepf("unable to retrieve support data: %v", dump.error());

  term.StartStep("Saving archive file");
  const std::string path = pathutil::UniquePath(config.Output, ".tar.gz");
  std::istringstream archive(std::move(*dump->mutable_archive()));
  if (auto saved = writeFile(path, archive, frame.context()); !saved) {
    return term.FailStepf("unable to save the generated archive: %v", saved.error());
  }
  term.Info({term.Success("✔"), "Successfully generated support file", path});
  term.EndStep();
  return {};
}

std::unique_ptr<cli::Command> NewSupportDumpCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<SupportDumpConfig>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "support-dump";
  cmd->Description = "Gather data from the cluster to assist in support";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = [config](const cli::Args&) { return SupportDump(*config, cli::Terminal::Default()); };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl
