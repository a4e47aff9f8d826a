#include "cmd/cvxctl/resource/provider_config.h"

#include "cmd/command_parts.h"

namespace cvxctl::resource {
namespace {

struct GetProviderConfigConfig {
  std::string Cluster;
  std::string Socket;
  std::string Format;
};
CVX_REFLECT(GetProviderConfigConfig, "resource.getProviderConfigConfig") {
  r.Field("Cluster", &GetProviderConfigConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &GetProviderConfigConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Format", &GetProviderConfigConfig::Format,
          R"~(description:"The output format (json | yaml | toml)")~");
}

struct DeleteProviderConfigConfig {
  std::string Cluster;
  std::string Socket;
};
CVX_REFLECT(DeleteProviderConfigConfig, "resource.deleteProviderConfigConfig") {
  r.Field("Cluster", &DeleteProviderConfigConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &DeleteProviderConfigConfig::Socket, R"(description:"Path to the socket")");
}

}  // namespace

std::unique_ptr<cli::Command> ProviderConfig::Get(std::string name,
                                                  const cli::Loaders& loaders) const {
  auto config = std::make_shared<GetProviderConfigConfig>();
  config->Format = "yaml";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Get the Corvanix provider dynamic configuration";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

std::unique_ptr<cli::Command> ProviderConfig::Delete(std::string name,
                                                     const cli::Loaders& loaders) const {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Delete the Corvanix provider dynamic configuration";
  cmd->SetConfiguration(std::make_shared<DeleteProviderConfigConfig>());
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::resource
