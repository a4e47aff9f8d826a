#include "cmd/cvxctl/resource/node.h"

#include "cmd/command_parts.h"

namespace cvxctl::resource {
namespace {

struct GetNodesConfig {
  std::string Cluster;
  std::string Socket;
  bool Details = false;
  std::string Format;
};
CVX_REFLECT(GetNodesConfig, "resource.getNodesConfig") {
  r.Field("Cluster", &GetNodesConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &GetNodesConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Details", &GetNodesConfig::Details, R"(description:"Print details about each node")");
  r.Field("Format", &GetNodesConfig::Format,
          R"~(description:"The output format (json | yaml | toml | text)")~");
}

struct DeleteNodeConfig {
  std::string Cluster;
  std::string Socket;
  std::string ID;
};
CVX_REFLECT(DeleteNodeConfig, "resource.deleteNodeConfig") {
  r.Field("Cluster", &DeleteNodeConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &DeleteNodeConfig::Socket, R"(description:"Path to the socket")");
  r.Field("ID", &DeleteNodeConfig::ID, R"(description:"The ID of the node to delete")");
}

}  // namespace

std::unique_ptr<cli::Command> Node::Get(std::string name, const cli::Loaders& loaders) const {
  auto config = std::make_shared<GetNodesConfig>();
  config->Format = "text";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Get nodes from the cluster";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

std::unique_ptr<cli::Command> Node::Delete(std::string name, const cli::Loaders& loaders) const {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Delete a node from the cluster";
  cmd->SetConfiguration(std::make_shared<DeleteNodeConfig>());
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::resource
