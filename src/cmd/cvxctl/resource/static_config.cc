#include "cmd/cvxctl/resource/static_config.h"

#include "cmd/command_parts.h"

namespace cvxctl::resource {
namespace {

struct GetStaticConfigConfig {
  std::string Cluster;
  std::string Socket;
  std::string Format;
};
CVX_REFLECT(GetStaticConfigConfig, "resource.getStaticConfigConfig") {
  r.Field("Cluster", &GetStaticConfigConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &GetStaticConfigConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Format", &GetStaticConfigConfig::Format,
          R"~(description:"The output format (json | yaml | toml)")~");
}

}  // namespace

std::unique_ptr<cli::Command> StaticConfig::Get(std::string name,
                                                const cli::Loaders& loaders) const {
  auto config = std::make_shared<GetStaticConfigConfig>();
  config->Format = "yaml";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Get cluster static configuration";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::resource
