// The hidden subcommands of `support`, which look into a cluster's support
// configurations, services and tasks. They have no description and use the
// framework's default help page.
//
// Each action runs in the command frame (cmd::Frame) and makes one call.
// The lists print one row per element of the cluster's answer, in its order,
// fields copied unchanged, with the list renderer in the format asked for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "client/api.pb.h"
#include "cmd/command_parts.h"
#include "cmd/env.h"
#include "reflect/reflect.h"

namespace cvxctl::support {

std::unique_ptr<cli::Command> NewConfigsCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewRemoveConfigCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewServicesCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewTasksCmd(const cmd::Env& env);

// The settings of `configs`, `services` and `tasks`.
struct ListConfig {
  cmd::Target Target;
  std::string Format = "text";
};
CVX_REFLECT(ListConfig, "support.listConfig") {
  r.Embed("Target", &ListConfig::Target);
  r.Field("Format", &ListConfig::Format,
          R"~(description:"The output format (json | yaml | text)")~");
}

struct RemoveConfigConfig {
  cmd::Target Target;
  std::string ID;
};
CVX_REFLECT(RemoveConfigConfig, "support.removeConfigConfig") {
  r.Embed("Target", &RemoveConfigConfig::Target);
  r.Field("ID", &RemoveConfigConfig::ID, R"(description:"The ID of the config to remove")");
}

struct ConfigRow {
  std::string ID;
  std::string Name;
  std::string Created;
};
CVX_REFLECT(ConfigRow, "support.config") {
  r.Field("ID", &ConfigRow::ID, R"(json:"id" yaml:"id")");
  r.Field("Name", &ConfigRow::Name, R"(json:"name" yaml:"name")");
  r.Field("Created", &ConfigRow::Created, R"(json:"created" yaml:"created")");
}

// An empty Instances is left out of JSON and YAML; the table keeps its column.
struct ServiceRow {
  std::string ID;
  std::string Name;
  std::string Instances;
};
CVX_REFLECT(ServiceRow, "support.service") {
  r.Field("ID", &ServiceRow::ID, R"(json:"id" yaml:"id")");
  r.Field("Name", &ServiceRow::Name, R"(json:"name" yaml:"name")");
  r.Field("Instances", &ServiceRow::Instances,
          R"(json:"instances,omitempty" yaml:"instances,omitempty")");
}

struct TaskRow {
  std::string ID;
  std::string Service;
  std::string DesiredState;
  std::string LastState;
  std::string Node;
};
CVX_REFLECT(TaskRow, "support.task") {
  r.Field("ID", &TaskRow::ID, R"(json:"id" yaml:"id")");
  r.Field("Service", &TaskRow::Service, R"(json:"service" yaml:"service")");
  r.Field("DesiredState", &TaskRow::DesiredState, R"(json:"desired_state" yaml:"desired_state")");
  r.Field("LastState", &TaskRow::LastState, R"(json:"last_state" yaml:"last_state")");
  r.Field("Node", &TaskRow::Node, R"(json:"node" yaml:"node")");
}

// Print the cluster's lists on the Env's output. Failures: the connection's error,
// "unable to get configs: %v" / "unable to write configs: %v" (an unknown
// format or a renderer failure), and the same for services and tasks.
[[nodiscard]] base::Result<> Configs(const ListConfig& config, const cmd::Env& env);
[[nodiscard]] base::Result<> Services(const ListConfig& config, const cmd::Env& env);
[[nodiscard]] base::Result<> Tasks(const ListConfig& config, const cmd::Env& env);

// Removes the configuration object ID; prints nothing. Failures: the
// connection's error, "unable to remove config %q: %v".
[[nodiscard]] base::Result<> RemoveConfig(const RemoveConfigConfig& config, const cmd::Env& env);

}  // namespace cvxctl::support
