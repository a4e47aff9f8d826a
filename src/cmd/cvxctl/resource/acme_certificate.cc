#include "cmd/cvxctl/resource/acme_certificate.h"

#include "cmd/command_parts.h"

namespace cvxctl::resource {
namespace {

struct GetACMECertsConfig {
  std::string Cluster;
  std::string Socket;
  bool NoTrunc = false;
  std::string Format;
};
CVX_REFLECT(GetACMECertsConfig, "resource.getACMECertsConfig") {
  r.Field("Cluster", &GetACMECertsConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &GetACMECertsConfig::Socket, R"(description:"Path to the socket")");
  r.Field("NoTrunc", &GetACMECertsConfig::NoTrunc, R"(description:"Do not truncate output")");
  r.Field("Format", &GetACMECertsConfig::Format,
          R"~(description:"The output format (json | yaml | toml | text)")~");
}

}  // namespace

std::unique_ptr<cli::Command> ACMECertificate::Get(std::string name,
                                                   const cli::Loaders& loaders) const {
  auto config = std::make_shared<GetACMECertsConfig>();
  config->Format = "text";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Get ACME certificates from the cluster";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::resource
