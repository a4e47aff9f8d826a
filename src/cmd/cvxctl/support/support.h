// The hidden subcommands of `support`, which look into a cluster's support
// configurations, services and tasks. They have no description and use the
// framework's default help page.
//
// Each action runs in the command frame (cmd::Frame) and makes one call.
// The lists print one row per element of the cluster's answer, in its order,
// fields copied unchanged, with the list renderer in the format asked for.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "cvxctl/api/api.pb.h"
#include "reflect/reflect.h"

namespace cvxctl::support {

std::unique_ptr<cli::Command> NewConfigsCmd(const cli::Loaders& loaders);
std::unique_ptr<cli::Command> NewRemoveConfigCmd(const cli::Loaders& loaders);
std::unique_ptr<cli::Command> NewServicesCmd(const cli::Loaders& loaders);
std::unique_ptr<cli::Command> NewTasksCmd(const cli::Loaders& loaders);

// The settings of `configs`, `services` and `tasks`.
struct ListConfig {
  std::string Cluster;
  std::string Socket;
  std::string Format = "text";
};
CVX_REFLECT(ListConfig, "support.listConfig") {
  r.Field("Cluster", &ListConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &ListConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Format", &ListConfig::Format,
          R"~(description:"The output format (json | yaml | text)")~");
}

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

// Print the cluster's lists on `out`. Failures: the connection's error,
// "unable to get configs: %v" / "unable to write configs: %v" (an unknown
// format or a renderer failure), and the same for services and tasks.
[[nodiscard]] base::Result<> Configs(const ListConfig& config, std::ostream& out);
[[nodiscard]] base::Result<> Services(const ListConfig& config, std::ostream& out);
[[nodiscard]] base::Result<> Tasks(const ListConfig& config, std::ostream& out);

// Removes the configuration object ID; prints nothing. Failures: the
// connection's error, "unable to remove config %q: %v".
[[nodiscard]] base::Result<> RemoveConfig(const RemoveConfigConfig& config);

}  // namespace cvxctl::support
