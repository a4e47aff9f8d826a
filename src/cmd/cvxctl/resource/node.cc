#include "cmd/cvxctl/resource/node.h"

#include <iostream>

#include "cli/render/render.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/resource/cells.h"
#include "cmd/frame.h"
#include "gofmt/format.h"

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

base::Result<> GetNodes(const GetNodesConfig& config, std::ostream& out) {
  cmd::Frame frame;
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));
  auto nodes = client->GetNodes(frame.context(), GetNodesRequest());
  if (!nodes) return gofmt::Errorf("unable to get nodes: %w", nodes.error());
  auto rows = ResolveNodes(*nodes, config.Details);
  if (auto printed = cli::render::Slice(out, config.Format, rows); !printed) {
    return gofmt::Errorf("unable to write nodes: %w", printed.error());
  }
  return {};
}

base::Result<> DeleteNode(const DeleteNodeConfig& config) {
  cmd::Frame frame;
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));
  RemoveNodeRequest request;
  request.set_id(config.ID);
  if (auto removed = client->RemoveNode(frame.context(), request); !removed) {
    return gofmt::Errorf("unable to delete node: %w", removed.error());
  }
  return {};
}

}  // namespace

std::vector<NodeRow> ResolveNodes(const GetNodesResponse& response, bool details) {
  std::vector<NodeRow> rows;
  rows.reserve(static_cast<std::size_t>(response.nodes_size()));
  for (const ::Node& n : response.nodes()) {
    NodeRow row;
    row.ID = n.id();
    row.Name = n.name();
    row.Status = ToTitleCase(n.status());
    row.Role = n.is_leader() ? n.role() + " (Leader)" : n.role();
    if (details) {
      row.Membership = ToTitleCase(n.membership());
      row.Availability = ToTitleCase(n.availability());
      row.IP = n.ip();
      row.Reachability = ToTitleCase(n.raft_reachability());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::unique_ptr<cli::Command> Node::Get(std::string name, const cli::Loaders& loaders) const {
  auto config = std::make_shared<GetNodesConfig>();
  config->Format = "text";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Get nodes from the cluster";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = [config](const cli::Args&) { return GetNodes(*config, std::cout); };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

std::unique_ptr<cli::Command> Node::Delete(std::string name, const cli::Loaders& loaders) const {
  auto config = std::make_shared<DeleteNodeConfig>();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Delete a node from the cluster";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = [config](const cli::Args&) { return DeleteNode(*config); };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::resource
