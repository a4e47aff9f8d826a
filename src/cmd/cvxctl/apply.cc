#include "cmd/cvxctl/commands.h"

#include "cmd/command_parts.h"

namespace cvxctl {
namespace {

struct ApplyConfig {
  std::string Cluster;
  std::string Socket;
  std::string File;
};
CVX_REFLECT(ApplyConfig, "cvxctl.applyConfig") {
  r.Field("Cluster", &ApplyConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &ApplyConfig::Socket, R"(description:"Path to the socket")");
  r.Field("File", &ApplyConfig::File,
          R"(description:"Path to the static or Corvanix Provider configuration file")");
}

}  // namespace

std::unique_ptr<cli::Command> NewApplyCmd(const cli::Loaders& loaders) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "apply";
  cmd->Description = "Apply static and Corvanix Provider configuration to a cluster";
  cmd->SetConfiguration(std::make_shared<ApplyConfig>());
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl
