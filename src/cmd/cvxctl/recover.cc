#include "cmd/cvxctl/commands.h"

#include "cmd/command_parts.h"

namespace cvxctl {
namespace {

struct RecoverConfig {
  std::string Cluster;
  std::string Socket;
};
CVX_REFLECT(RecoverConfig, "cvxctl.recoverConfig") {
  r.Field("Cluster", &RecoverConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &RecoverConfig::Socket, R"(description:"Path to the socket")");
}

}  // namespace

std::unique_ptr<cli::Command> NewRecoverCmd(const cli::Loaders& loaders) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "recover";
  cmd->Description = "Recovers a cluster that has lost quorum";
  cmd->SetConfiguration(std::make_shared<RecoverConfig>());
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl
