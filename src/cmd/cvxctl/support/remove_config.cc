#include "cmd/cvxctl/support/support.h"

#include "cmd/command_parts.h"

namespace cvxctl::support {
namespace {

struct RemoveConfigConfig {
  std::string Cluster;
  std::string Socket;
  std::string ID;
};
CVX_REFLECT(RemoveConfigConfig, "support.removeConfigConfig") {
  r.Field("Cluster", &RemoveConfigConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &RemoveConfigConfig::Socket, R"(description:"Path to the socket")");
  r.Field("ID", &RemoveConfigConfig::ID, R"(description:"The ID of the config to remove")");
}

}  // namespace

std::unique_ptr<cli::Command> NewRemoveConfigCmd(const cli::Loaders& loaders) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "remove-config";
  cmd->SetConfiguration(std::make_shared<RemoveConfigConfig>());
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->Hidden = true;
  return cmd;
}

}  // namespace cvxctl::support
