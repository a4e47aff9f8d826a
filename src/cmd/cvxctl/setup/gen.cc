#include "cmd/cvxctl/setup/setup.h"

#include "cmd/command_parts.h"
#include "cmd/cvxctl/setup/gen_config.h"

namespace cvxctl::setup {

std::unique_ptr<cli::Command> NewGenCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<SetupConfig>();
  config->Bundle = "./bundle.zip";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "gen";
  cmd->Description = "Generate the platform installation files";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::setup
