#include "cmd/cvxctl/commands.h"

#include "cmd/command_parts.h"

namespace cvxctl {
namespace {

struct BackupConfig {
  std::string Cluster;
  std::string Socket;
  std::string Output;
  std::string ArchiveType;
};
CVX_REFLECT(BackupConfig, "cvxctl.backupConfig") {
  r.Field("Cluster", &BackupConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &BackupConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Output", &BackupConfig::Output, R"(description:"Path of the archive to create")");
  r.Field("ArchiveType", &BackupConfig::ArchiveType,
          R"(description:"Type of the archive to create")");
}

}  // namespace

std::unique_ptr<cli::Command> NewBackupCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<BackupConfig>();
  config->Output = "corvanix-backup";
  config->ArchiveType = "tar";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "backup";
  cmd->Description = "Backs up the configuration of a running Corvanix cluster";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl
