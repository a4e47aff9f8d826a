#include <ostream>
#include <string>

#include "client/profile.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/cluster/cluster.h"

namespace cvxctl::cluster {
namespace {

// One line per profile, in the listing's order; the default cluster's name
// is followed by "*". No header, and nothing at all without profiles.
base::Result<> Get(std::ostream& out, const base::Getenv& getenv) {
  CVX_ASSIGN(clusters, client::GetClusters(getenv));
  CVX_ASSIGN(config, client::ReadConfig(getenv));
  const std::string current = config.Cluster.empty() ? "default" : config.Cluster;
  for (const std::string& name : clusters) {
    out << name;
    if (name == current) out << '*';
    out << '\n';
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewGetCmd(const cmd::Env& env) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "get";
  cmd->Description = "Get the clusters configured on cvxctl";
  cmd->Resources = env.loaders();
  cmd->Run = [&env](const cli::Args&) { return Get(env.out(), env.lookup()); };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::cluster
