#include "cmd/cvxctl/commands.h"

#include "cmd/command_parts.h"

namespace cvxctl {
namespace {

struct RestoreConfig {
  std::string Cluster;
  std::string Socket;
  std::string Backup;
  bool Force = false;
};
CVX_REFLECT(RestoreConfig, "cvxctl.restoreConfig") {
  r.Field("Cluster", &RestoreConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &RestoreConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Backup", &RestoreConfig::Backup, R"(description:"Path of the archive")");
  r.Field("Force", &RestoreConfig::Force, R"(description:"Force cluster restoration")");
}

}  // namespace

std::unique_ptr<cli::Command> NewRestoreCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<RestoreConfig>();
  config->Backup = "corvanix-backup.tar";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "restore";
  cmd->Description = "Restore a previously backed up cluster configuration";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl
