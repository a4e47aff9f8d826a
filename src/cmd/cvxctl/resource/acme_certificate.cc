/*
 * Lists the ACME certificates the cluster holds. The `get` action connects to the target, asks for
 * the certificates with an empty request, turns each one into a row through ResolveACMECerts and
 * hands the rows to the renderer in the chosen format. ResolveACMECerts shapes the names cell with
 * ShownSANs, so whether it is cut depends on both the format and the no-truncation flag. A failed
 * call or render is wrapped with a message of its own.
 */
#include "cmd/cvxctl/resource/acme_certificate.h"

#include <ostream>

#include "cli/render/render.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/resource/cells.h"
#include "cmd/frame.h"
#include "gofmt/format.h"

namespace cvxctl::resource {
namespace {

// Settings of `get acme-certs`; Get sets Format to "text" when it makes them.
struct GetACMECertsConfig {
  cmd::Target Target;
  bool NoTrunc = false;
  std::string Format;
};
CVX_REFLECT(GetACMECertsConfig, "resource.getACMECertsConfig") {
  r.Embed("Target", &GetACMECertsConfig::Target);
  r.Field("NoTrunc", &GetACMECertsConfig::NoTrunc, R"(description:"Do not truncate output")");
  r.Field("Format", &GetACMECertsConfig::Format,
          R"~(description:"The output format (json | yaml | toml | text)")~");
}

base::Result<> GetACMECerts(const GetACMECertsConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  std::ostream& out = env.out();
  auto certs = client->GetACMECertificates(frame.context(), client::Empty());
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
    // The loop starts at index 1, so the first name is never shown: names ["a","b","c"] give
    // "b,c", and a single name gives an empty cell.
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

std::unique_ptr<cli::Command> ACMECertificate::Get(std::string name, const cmd::Env& env) const {
  auto config = std::make_shared<GetACMECertsConfig>();
  config->Format = "text";
  // The lambda captures `env` by reference, so the Env must outlive the returned command.
  return cmd::NewCommand(std::move(name), "Get ACME certificates from the cluster", config,
                         env.loaders(),
                         [&env](const GetACMECertsConfig& c) { return GetACMECerts(c, env); });
}

}  // namespace cvxctl::resource
