#include "cmd/cvxctl/resource/acme_certificate.h"

#include <iostream>

#include "cli/render/render.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/resource/cells.h"
#include "cmd/frame.h"
#include "gofmt/format.h"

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

base::Result<> GetACMECerts(const GetACMECertsConfig& config, std::ostream& out) {
  cmd::Frame frame;
  CVX_ASSIGN(client, frame.Connect(config.Cluster, config.Socket));
  auto certs = client->GetACMECertificates(frame.context(), Empty());
  if (!certs) return gofmt::Errorf("unable to list ACME certificates: %w", certs.error());
  auto rows = ResolveACMECerts(*certs, config.Format, config.NoTrunc);
  if (auto printed = cli::render::Slice(out, config.Format, rows); !printed) {
    return gofmt::Errorf("unable to get ACME certificates: %w", printed.error());
  }
  return {};
}

}  // namespace

std::vector<ACMECertRow> ResolveACMECerts(const GetACMECertificatesResponse& response,
                                          std::string_view format, bool notrunc) {
  std::vector<ACMECertRow> rows;
  rows.reserve(static_cast<std::size_t>(response.certificates_size()));
  for (const CertificateMeta& c : response.certificates()) {
    ACMECertRow row;
    row.ID = c.id();
    row.CN = c.cn();
    std::string sans;
    for (int i = 1; i < c.sans_size(); ++i) {
      if (i > 1) sans += ',';
      sans += c.sans(i);
    }
    row.SANS = ShownSANs(std::move(sans), format, notrunc);
    row.NotAfter = c.not_after();
    rows.push_back(std::move(row));
  }
  return rows;
}

std::unique_ptr<cli::Command> ACMECertificate::Get(std::string name,
                                                   const cli::Loaders& loaders) const {
  auto config = std::make_shared<GetACMECertsConfig>();
  config->Format = "text";

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = "Get ACME certificates from the cluster";
  cmd->SetConfiguration(config);
  cmd->Resources = loaders;
  cmd->Run = [config](const cli::Args&) { return GetACMECerts(*config, std::cout); };
  cmd->CustomHelpFunc = cmd::PlainHelp();
  return cmd;
}

}  // namespace cvxctl::resource
