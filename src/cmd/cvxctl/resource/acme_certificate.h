// The ACME certificates the cluster obtained automatically: listed only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/api.pb.h"
#include "cmd/resources.h"
#include "reflect/reflect.h"

namespace cvxctl::resource {

class ACMECertificate : public cmd::GettableResource {
 public:
  std::string Plural() const override { return "acme-certs"; }
  std::vector<std::string> ShortNames() const override { return {"ac"}; }
  std::string Singular() const override { return "acme-cert"; }

  std::unique_ptr<cli::Command> Get(std::string name, const cmd::Env& env) const override;
};

// One line of `get acme-certs`. It declares no keys: JSON uses the field
// names, YAML the lower-cased ones.
struct ACMECertRow {
  std::string ID;
  std::string CN;
  std::string SANS;
  std::string NotAfter;
};
CVX_REFLECT(ACMECertRow, "resource.acmeCertificate") {
  r.Field("ID", &ACMECertRow::ID);
  r.Field("CN", &ACMECertRow::CN);
  r.Field("SANS", &ACMECertRow::SANS);
  r.Field("NotAfter", &ACMECertRow::NotAfter);
}

// The rows of the certificates, in the answer's order. The first entry of a
// certificate's names is never shown; the others are joined with "," and,
// in the "text" format without `notrunc`, cut to kMaxSANsLength bytes and
// "...". The resolver is not shown.
std::vector<ACMECertRow> ResolveACMECerts(const GetACMECertificatesResponse& response,
                                          std::string_view format, bool notrunc);

}  // namespace cvxctl::resource
