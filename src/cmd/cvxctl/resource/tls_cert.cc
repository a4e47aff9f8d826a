#include "cmd/cvxctl/resource/tls_cert.h"

#include "cmd/command_parts.h"

namespace cvxctl::resource {
namespace {

struct GetTLSCertsConfig {
  std::string Cluster;
  std::string Socket;
  bool NoTrunc = false;
  std::string Format;
};
CVX_REFLECT(GetTLSCertsConfig, "resource.getTLSCertsConfig") {
  r.Field("Cluster", &GetTLSCertsConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &GetTLSCertsConfig::Socket, R"(description:"Path to the socket")");
  r.Field("NoTrunc", &GetTLSCertsConfig::NoTrunc, R"(description:"Do not truncate output")");
  r.Field("Format", &GetTLSCertsConfig::Format,
          R"~(description:"The output format (json | yaml | toml | text)")~");
}

// Cert and Key each hold either a path to a PEM file or the PEM text itself.
struct CreateTLSCertConfig {
  std::string Cluster;
  std::string Socket;
  std::string Cert;
  std::string Key;
  bool IsDefault = false;
};
CVX_REFLECT(CreateTLSCertConfig, "resource.createTLSCertConfig") {
  r.Field("Cluster", &CreateTLSCertConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &CreateTLSCertConfig::Socket, R"(description:"Path to the socket")");
  r.Field("Cert", &CreateTLSCertConfig::Cert,
          R"(description:"PEM-encoded certificate to be used")");
  r.Field("Key", &CreateTLSCertConfig::Key,
          R"(description:"PEM-encoded certificate key to be used")");
  r.Field(
      "IsDefault", &CreateTLSCertConfig::IsDefault,
      R"(description:"Serve the given certificate when no other certificate matches the domain")");
}

struct DeleteTLSCertConfig {
  std::string Cluster;
  std::string Socket;
  std::string ID;
};
CVX_REFLECT(DeleteTLSCertConfig, "resource.deleteTLSCertConfig") {
  r.Field("Cluster", &DeleteTLSCertConfig::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &DeleteTLSCertConfig::Socket, R"(description:"Path to the socket")");
  r.Field("ID", &DeleteTLSCertConfig::ID, R"(description:"The ID of the certificate to delete")");
}

}  // namespace

std::unique_ptr<cli::Command> TLSCert::Get(std::string name, const cli::Loaders& loaders) const {
  auto config = std::make_shared<GetTLSCertsConfig>();
  config->Format = "text";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Get TLS certificates from the cluster";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

std::unique_ptr<cli::Command> TLSCert::Create(std::string name, const cli::Loaders& loaders) const {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Create a TLS certificate on the cluster";
  cmd->SetConfiguration(std::make_shared<CreateTLSCertConfig>());
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

std::unique_ptr<cli::Command> TLSCert::Delete(std::string name, const cli::Loaders& loaders) const {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Delete a TLS certificate on the cluster";
  cmd->SetConfiguration(std::make_shared<DeleteTLSCertConfig>());
  cmd->Resources = loaders;
  cmd->Run = cmd::NotBuiltYet;
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::resource
