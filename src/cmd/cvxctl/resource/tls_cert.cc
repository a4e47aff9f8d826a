/*
 * Builds the get, create and delete commands of the TLS certificate resource kind, and the
 * functions they run. Each command owns a shared settings record filled from its flags. Its lambda
 * hands that record, with the Env captured by reference, to one request function. Each request
 * function opens a Frame from the Env's dialer, connects to the configured target and makes one
 * call on the cluster client, wrapping any failure with a short prefix. The get path also turns
 * the response into TLSCertRow values through ResolveTLSCerts and renders them in the chosen
 * format.
 */
#include "cmd/cvxctl/resource/tls_cert.h"

#include <ostream>

#include "cli/render/render.h"
#include "cmd/command_parts.h"
#include "cmd/cvxctl/resource/cells.h"
#include "cmd/frame.h"
#include "gofmt/format.h"
#include "tls/certificate.h"

namespace cvxctl::resource {
namespace {

// Flags of the get command. Format goes to both ResolveTLSCerts and the renderer, so it also
// decides whether the SANs column is cut.
struct GetTLSCertsConfig {
  cmd::Target Target;
  bool NoTrunc = false;
  std::string Format;
};
CVX_REFLECT(GetTLSCertsConfig, "resource.getTLSCertsConfig") {
  r.Embed("Target", &GetTLSCertsConfig::Target);
  r.Field("NoTrunc", &GetTLSCertsConfig::NoTrunc, R"(description:"Do not truncate output")");
  r.Field("Format", &GetTLSCertsConfig::Format,
          R"~(description:"The output format (json | yaml | toml | text)")~");
}

// Cert and Key each hold either a path to a PEM file or the PEM text itself.
struct CreateTLSCertConfig {
  cmd::Target Target;
  std::string Cert;
  std::string Key;
  bool IsDefault = false;
};
CVX_REFLECT(CreateTLSCertConfig, "resource.createTLSCertConfig") {
  r.Embed("Target", &CreateTLSCertConfig::Target);
  r.Field("Cert", &CreateTLSCertConfig::Cert,
          R"(description:"PEM-encoded certificate to be used" complete:"file")");
  r.Field("Key", &CreateTLSCertConfig::Key,
          R"(description:"PEM-encoded certificate key to be used" complete:"file")");
  r.Field(
      "IsDefault", &CreateTLSCertConfig::IsDefault,
      R"(description:"Serve the given certificate when no other certificate matches the domain")");
}

struct DeleteTLSCertConfig {
  cmd::Target Target;
  std::string ID;
};
CVX_REFLECT(DeleteTLSCertConfig, "resource.deleteTLSCertConfig") {
  r.Embed("Target", &DeleteTLSCertConfig::Target);
  r.Field("ID", &DeleteTLSCertConfig::ID, R"(description:"The ID of the certificate to delete")");
}

// Lists the certificates in a single call. Nothing is written to out unless that call succeeds,
// and a render failure gets its own message, apart from a request failure.
base::Result<> GetTLSCerts(const GetTLSCertsConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  std::ostream& out = env.out();
  auto certs = client->GetTLSCertificates(frame.context(), client::Empty());
  if (!certs) return gofmt::Errorf("unable to get TLS certificates: %w", certs.error());
  auto rows = ResolveTLSCerts(*certs, config.Format, config.NoTrunc);
  if (auto printed = cli::render::Slice(out, config.Format, rows); !printed) {
    return gofmt::Errorf("unable to write certs: %w", printed.error());
  }
  return {};
}

// How an error names the --key value: a path as given, key material never.
std::string KeyForMessage(const std::string& key) {
  // An empty value, or one that tls::FileOrContent reads as a path, is shown unchanged. Anything
  // else is taken as inline key material and replaced, so a PEM key given on the command line
  // never appears in error text.
  if (key.empty() || tls::FileOrContent(key).IsPath()) return key;
  return "[redacted]";
}

base::Result<> CreateTLSCert(const CreateTLSCertConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  // Checked here, before any request: an invalid pair never reaches the
  // cluster.
  auto cert = tls::LoadCertificate(config.Cert, config.Key);
  if (!cert) {
    return gofmt::Errorf("unable to read certificate and key from files %q and %q: %w", config.Cert,
                         KeyForMessage(config.Key), cert.error());
  }
  // The request carries the values LoadCertificate returned, not the raw flag strings.
  AddTLSCertificateRequest request;
  request.set_certificate(cert->Cert);
  request.set_key(cert->Key);
  // The store name is fixed, so this command cannot add to any other store.
  request.set_store("default");
  request.set_default_(config.IsDefault);
  if (auto added = client->AddTLSCertificate(frame.context(), request); !added) {
    // The message stays short; the cause is kept for callers.
    return base::Error::Wrap("unable to create TLS certificate", added.error());
  }
  return {};
}

base::Result<> DeleteTLSCert(const DeleteTLSCertConfig& config, const cmd::Env& env) {
  cmd::Frame frame(env.dial());
  CVX_ASSIGN(client, frame.Connect(config.Target));
  RemoveTLSCertificateRequest request;
  // The ID is sent as given, with no local check, even when empty.
  request.set_id(config.ID);
  if (auto removed = client->RemoveTLSCertificate(frame.context(), request); !removed) {
    return gofmt::Errorf("unable to delete TLS certificate: %w", removed.error());
  }
  return {};
}

}  // namespace

// Builds one row per certificate. For domains a, b, c the row gets CommonName a and, before
// ShownSANs, SANs "b,c". With one domain the SANs string starts empty, and with no domains both
// fields stay empty.
std::vector<TLSCertRow> ResolveTLSCerts(const GetTLSCertificatesResponse& response,
                                        std::string_view format, bool notrunc) {
  std::vector<TLSCertRow> rows;
  rows.reserve(static_cast<std::size_t>(response.certificates_size()));
  for (const TLSCertificateMetadata& c : response.certificates()) {
    TLSCertRow row;
    row.ID = c.id();
    if (!c.domains().empty()) row.CommonName = c.domains(0);
    std::string sans;
    for (int i = 1; i < c.domains_size(); ++i) {
      if (i > 1) sans += ',';
      sans += c.domains(i);
    }
    row.SANs = ShownSANs(std::move(sans), format, notrunc);
    row.NotAfter = c.not_after();
    row.Store = c.store();
    row.Default = c.default_();
    rows.push_back(std::move(row));
  }
  return rows;
}

std::unique_ptr<cli::Command> TLSCert::Get(std::string name, const cmd::Env& env) const {
  auto config = std::make_shared<GetTLSCertsConfig>();
  // Get's record starts with text as its format; the Create and Delete records start from their
  // types' defaults.
  config->Format = "text";
  return cmd::NewCommand(std::move(name), "Get TLS certificates from the cluster", config,
                         env.loaders(),
                         [&env](const GetTLSCertsConfig& c) { return GetTLSCerts(c, env); });
}

std::unique_ptr<cli::Command> TLSCert::Create(std::string name, const cmd::Env& env) const {
  return cmd::NewCommand(std::move(name), "Create a TLS certificate on the cluster",
                         std::make_shared<CreateTLSCertConfig>(), env.loaders(),
                         [&env](const CreateTLSCertConfig& c) { return CreateTLSCert(c, env); });
}

std::unique_ptr<cli::Command> TLSCert::Delete(std::string name, const cmd::Env& env) const {
  return cmd::NewCommand(std::move(name), "Delete a TLS certificate on the cluster",
                         std::make_shared<DeleteTLSCertConfig>(), env.loaders(),
                         [&env](const DeleteTLSCertConfig& c) { return DeleteTLSCert(c, env); });
}

}  // namespace cvxctl::resource
