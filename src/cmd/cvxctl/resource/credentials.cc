#include "cmd/cvxctl/resource/credentials.h"

#include "cmd/command_parts.h"

namespace cvxctl::resource {

std::unique_ptr<cli::Command> Credentials::Create(std::string name,
                                                  const cli::Loaders& loaders) const {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Create cluster credentials";
  cmd->SetConfiguration(std::make_shared<GenCredentialsConfig>());
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::resource
