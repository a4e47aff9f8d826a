#include "cmd/cvxctl/support/support.h"

#include "cmd/command_parts.h"

namespace cvxctl::support {
namespace {

struct ConfigsConfig {
  std::string Cluster;
  std::string Socket;
  std::string Format;
};
CVX_REFLECT(ConfigsConfig, "support.configsConfig") {
  r.Field("Cluster", &ConfigsConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &ConfigsConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Format", &ConfigsConfig::Format,
          R"~(description:"The output format (json | yaml | text)")~");
}

}  // namespace

std::unique_ptr<cli::Command> NewConfigsCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<ConfigsConfig>();
  config->Format = "text";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "configs";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->Hidden = true;
  return cmd;
}

}  // namespace cvxctl::support
