/*
 * Builds the hidden `services` subcommand with its own reflected settings for cluster, socket and
 * output format. The format is preset to text, and running the command goes to cmd::NotBuiltYet.
 */
#include "cmd/cvxctl/support/support.h"

#include "cmd/command_parts.h"

namespace cvxctl::support {
namespace {

struct ServicesConfig {
  std::string Cluster;
  std::string Socket;
  std::string Format;
};
CVX_REFLECT(ServicesConfig, "support.servicesConfig") {
  r.Field("Cluster", &ServicesConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &ServicesConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Format", &ServicesConfig::Format,
          R"~(description:"The output format (json | yaml | text)")~");
}

}  // namespace

std::unique_ptr<cli::Command> NewServicesCmd(const cli::Loaders& loaders) {
  auto config = std::make_shared<ServicesConfig>();
  // ServicesConfig has no member defaults, so text is set on the shared object before it is
  // registered as the configuration.
  config->Format = "text";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "services";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->Hidden = true;
  return cmd;
}

}  // namespace cvxctl::support
