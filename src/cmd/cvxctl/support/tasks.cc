/*
 * Builds the hidden `tasks` subcommand with reflected cluster, socket and format settings. The
 * format starts as text, and its run action is cmd::NotBuiltYet.
 */
#include "cmd/cvxctl/support/support.h"

#include "cmd/command_parts.h"

namespace cvxctl::support {
namespace {

struct TasksConfig {
  std::string Cluster;
  std::string Socket;
  std::string Format;
};
CVX_REFLECT(TasksConfig, "support.tasksConfig") {
  r.Field("Cluster", &TasksConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &TasksConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Format", &TasksConfig::Format,
          R"~(description:"The output format (json | yaml | text)")~");
}

}  // namespace

std::unique_ptr<cli::Command> NewTasksCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<TasksConfig>();
  // TasksConfig has no member defaults, so text is preset on the shared object before
  // SetConfiguration takes it.
  config->Format = "text";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "tasks";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->Hidden = true;
  return cmd;
}

}  // namespace cvxctl::support
