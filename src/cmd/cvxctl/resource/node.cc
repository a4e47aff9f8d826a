/*
 * Lists and removes cluster nodes. The `get` action connects, fetches the node list, turns it into
 * rows with ResolveNodes and renders them in the chosen format. The `delete` action connects and
 * sends a RemoveNode request carrying the given ID. Each failed call or render is wrapped with a
 * message naming the step. Both commands' lambdas hold the Env by reference, so it must outlive
 * them.
 */
#include "cmd/cvxctl/resource/node.h"

#include <ostream>

#include "cli/render/render.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/resource/cells.h"
#include "cmd/frame.h"
#include "gofmt/format.h"

namespace cvxctl::resource {
namespace {

struct GetNodesConfig {
  cmd::Target Target;
  bool Details = false;
  std::string Format;
};
CVX_REFLECT(GetNodesConfig, "resource.getNodesConfig") {
  r.Embed("Target", &GetNodesConfig::Target);
  r.Field("Details", &GetNodesConfig::Details, R"(description:"Print details about each node")");
  r.Field("Format", &GetNodesConfig::Format,
          R"~(description:"The output format (json | yaml | toml | text)")~");
}

// The ID is sent as given; an unknown ID comes back as the server's error, which DeleteNode wraps.
struct DeleteNodeConfig {
  cmd::Target Target;
  std::string ID;
};
CVX_REFLECT(DeleteNodeConfig, "resource.deleteNodeConfig") {
  r.Embed("Target", &DeleteNodeConfig::Target);
  r.Field("ID", &DeleteNodeConfig::ID, R"(description:"The ID of the node to delete")");
}

base::Result<> GetNodes(const GetNodesConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  std::ostream& out = env.out();
  // The request is sent with no fields set.
  auto nodes = client->GetNodes(frame.context(), GetNodesRequest());
  if (!nodes) return gofmt::Errorf("unable to get nodes: %w", nodes.error());
  auto rows = ResolveNodes(*nodes, config.Details);
  if (auto printed = cli::render::Slice(out, config.Format, rows); !printed) {
    return gofmt::Errorf("unable to write nodes: %w", printed.error());
  }
  return {};
}

base::Result<> DeleteNode(const DeleteNodeConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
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
    // On the leader, role "manager" becomes "manager (Leader)"; every other node keeps its role
    // unchanged.
    row.Role = n.is_leader() ? n.role() + " (Leader)" : n.role();
    // When details are asked for, a node with no value still gets an empty field (a proxy's
    // reachability, for instance), and the text table shows a blank cell as long as another row
    // has a value.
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

std::unique_ptr<cli::Command> Node::Get(std::string name, const cmd::Env& env) const {
  auto config = std::make_shared<GetNodesConfig>();
  config->Format = "text";
  return cmd::NewCommand(std::move(name), "Get nodes from the cluster", config, env.loaders(),
                         [&env](const GetNodesConfig& c) { return GetNodes(c, env); });
}

std::unique_ptr<cli::Command> Node::Delete(std::string name, const cmd::Env& env) const {
  return cmd::NewCommand(std::move(name), "Delete a node from the cluster",
                         std::make_shared<DeleteNodeConfig>(), env.loaders(),
                         [&env](const DeleteNodeConfig& c) { return DeleteNode(c, env); });
}

}  // namespace cvxctl::resource
