// The cluster's nodes (controllers and proxies): listed and removed.
#pragma once

#include <string>
#include <vector>

#include "client/api.pb.h"
#include "cmd/resources.h"
#include "reflect/reflect.h"

namespace cvxctl::resource {

class Node : public cmd::GettableResource, public cmd::DeletableResource {
 public:
  std::string Plural() const override { return "nodes"; }
  std::vector<std::string> ShortNames() const override { return {"n"}; }
  std::string Singular() const override { return "node"; }

  std::unique_ptr<cli::Command> Get(std::string name, const cmd::Env& env) const override;
  std::unique_ptr<cli::Command> Delete(std::string name, const cmd::Env& env) const override;
};

// One line of `get nodes`. The detail fields are empty without --details;
// empty ones are left out of every form (no table column when no row has
// one).
struct NodeRow {
  std::string ID;
  std::string Name;
  std::string Membership;
  std::string Status;
  std::string Availability;
  std::string Role;
  std::string IP;
  std::string Reachability;
};
CVX_REFLECT(NodeRow, "resource.node") {
  r.Field("ID", &NodeRow::ID, R"(json:"id" yaml:"id")");
  r.Field("Name", &NodeRow::Name, R"(json:"name" yaml:"name")");
  r.Field("Membership", &NodeRow::Membership,
          R"(text:",omitempty" json:"membership,omitempty" yaml:"membership,omitempty")");
  r.Field("Status", &NodeRow::Status, R"(json:"status" yaml:"status")");
  r.Field("Availability", &NodeRow::Availability,
          R"(text:",omitempty" json:"availability,omitempty" yaml:"availability,omitempty")");
  r.Field("Role", &NodeRow::Role, R"(json:"role" yaml:"role")");
  r.Field("IP", &NodeRow::IP, R"(text:",omitempty" json:"ip,omitempty" yaml:"ip,omitempty")");
  r.Field("Reachability", &NodeRow::Reachability,
          R"(text:",omitempty" json:"reachability,omitempty" yaml:"reachability,omitempty")");
}

// The rows of the nodes, in the answer's order: states in title case, the
// leader's role followed by " (Leader)", details only when asked for.
std::vector<NodeRow> ResolveNodes(const GetNodesResponse& response, bool details);

}  // namespace cvxctl::resource
