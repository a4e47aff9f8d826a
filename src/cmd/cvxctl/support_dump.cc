#include "cmd/cvxctl/commands.h"

#include "cmd/command_parts.h"

namespace cvxctl {
namespace {

struct SupportDumpConfig {
  std::string Cluster;
  std::string Socket;
  std::string Output;
};
CVX_REFLECT(SupportDumpConfig, "cvxctl.supportDumpConfig") {
  r.Field("Cluster", &SupportDumpConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &SupportDumpConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Output", &SupportDumpConfig::Output, R"(description:"Path of the archive to create")");
}

}  // namespace

std::unique_ptr<cli::Command> NewSupportDumpCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<SupportDumpConfig>();
  config->Output = "corvanix-support-dump";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "support-dump";
  cmd->Description = "Gather data from the cluster to assist in support";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl
