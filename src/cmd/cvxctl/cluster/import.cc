#include <sys/stat.h>

#include <cerrno>
#include <ostream>

#include "client/profile.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/cluster/cluster.h"
#include "gofmt/format.h"
#include "pathutil/pathutil.h"

namespace cvxctl::cluster {
namespace {

struct ImportConfig {
  std::string File;
  bool Force = false;
};
CVX_REFLECT(ImportConfig, "cluster.importConfig") {
  r.Field("File", &ImportConfig::File,
          R"(description:"The cluster configuration file to import" complete:"file")");
  r.Field("Force", &ImportConfig::Force,
          R"(description:"Force the import to override a previous configuration")");
}

// Reads and validates the profile at `file` and stores it, encoded anew, as
// the profile named by its own cluster_name: the imported file's name does
// not matter. The default cluster is left as it is.
base::Result<> Import(const ImportConfig& config, const cmd::Env& env) {
  std::ostream& out = env.out();
  const std::string path = pathutil::Expand(config.File, env.lookup());
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    return gofmt::Errorf("unable to find file to import: %w",
                         base::Error::FromErrno("stat", path, err));
  }
  CVX_ASSIGN(profile, client::ReadClusterConfig(path));
  CVX_ASSIGN(destination, client::ClusterConfigPath(profile.ClusterName, env.lookup()));
  if (!config.Force && pathutil::Find({destination})) {
    return gofmt::Errorf(
        "a configuration with the same name already exists, use --force to override it");
  }
  CVX_TRY(profile.Store(destination));
  out << gofmt::Sprintf("Cluster %q imported\n", profile.ClusterName);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewImportCmd(const cmd::Env& env) {
  return cmd::NewCommand("import", "Import a cluster configuration",
                         std::make_shared<ImportConfig>(), env.loaders(),
                         [&env](const ImportConfig& c) { return Import(c, env); });
}

}  // namespace cvxctl::cluster
