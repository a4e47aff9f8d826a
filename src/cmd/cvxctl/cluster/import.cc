#include "cmd/cvxctl/cluster/cluster.h"

#include "cmd/command_parts.h"

namespace cvxctl::cluster {
namespace {

struct ImportConfig {
  std::string File;
  bool Force = false;
};
CVX_REFLECT(ImportConfig, "cluster.importConfig") {
  r.Field("File", &ImportConfig::File, R"(description:"The cluster configuration file to import")");
  r.Field("Force", &ImportConfig::Force,
          R"(description:"Force the import to override a previous configuration")");
}

}  // namespace

std::unique_ptr<cli::Command> NewImportCmd(const cli::Loaders& loaders) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "import";
  cmd->Description = "Import a cluster configuration";
  cmd->SetConfiguration(std::make_shared<ImportConfig>());
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::cluster
