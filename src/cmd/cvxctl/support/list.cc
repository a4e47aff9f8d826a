#include "cmd/cvxctl/support/support.h"

#include "cmd/command_parts.h"

namespace cvxctl::support {
namespace {

// The settings of the commands that list a cluster's support data.
struct ListConfig {
  std::string Cluster;
  std::string Socket;
  std::string Format;
};
CVX_REFLECT(ListConfig, "support.listConfig") {
  r.Field("Cluster", &ListConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &ListConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Format", &ListConfig::Format,
          R"~(description:"The output format (json | yaml | text)")~");
}

std::unique_ptr<cli::Command> NewListCmd(std::string name, const cli::Loaders& loaders) {
  auto config = std::make_shared<ListConfig>();
  config->Format = "text";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->Hidden = true;
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewConfigsCmd(const cli::Loaders& loaders) {
  return NewListCmd("configs", loaders);
}

std::unique_ptr<cli::Command> NewServicesCmd(const cli::Loaders& loaders) {
  return NewListCmd("services", loaders);
}

std::unique_ptr<cli::Command> NewTasksCmd(const cli::Loaders& loaders) {
  return NewListCmd("tasks", loaders);
}

}  // namespace cvxctl::support
