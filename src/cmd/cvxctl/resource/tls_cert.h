// The certificates the cluster's proxies serve outside ACME issuance: listed,
// added from a certificate and key, and removed.
#pragma once

#include <string>
#include <vector>

#include "client/api.pb.h"
#include "cmd/resources.h"
#include "reflect/reflect.h"

namespace cvxctl::resource {

class TLSCert : public cmd::GettableResource,
                public cmd::CreatableResource,
                public cmd::DeletableResource {
 public:
  std::string Plural() const override { return "tls-certs"; }
  std::vector<std::string> ShortNames() const override { return {"tc"}; }
  std::string Singular() const override { return "tls-cert"; }

  std::unique_ptr<cli::Command> Get(std::string name, const cmd::Env& env) const override;
  std::unique_ptr<cli::Command> Create(std::string name, const cmd::Env& env) const override;
  std::unique_ptr<cli::Command> Delete(std::string name, const cmd::Env& env) const override;
};

// One line of `get tls-certs`. No field is left out when empty.
struct TLSCertRow {
  std::string ID;
  std::string CommonName;
  std::string SANs;
  std::string NotAfter;
  std::string Store;
  bool Default = false;
};
CVX_REFLECT(TLSCertRow, "resource.tlsCert") {
  r.Field("ID", &TLSCertRow::ID, R"(json:"id" yaml:"id")");
  r.Field("CommonName", &TLSCertRow::CommonName,
          R"(text:"CN" json:"common_name" yaml:"common_name")");
  r.Field("SANs", &TLSCertRow::SANs, R"(text:"SANs" json:"sans" yaml:"sans")");
  r.Field("NotAfter", &TLSCertRow::NotAfter, R"(json:"not_after" yaml:"not_after")");
  r.Field("Store", &TLSCertRow::Store, R"(json:"store" yaml:"store")");
  r.Field("Default", &TLSCertRow::Default, R"(json:"default" yaml:"default")");
}

// The rows of the certificates, in the answer's order: the first domain is
// the common name, the others are joined with "," and, in the "text" format
// without `notrunc`, cut to kMaxSANsLength bytes and "...".
std::vector<TLSCertRow> ResolveTLSCerts(const GetTLSCertificatesResponse& response,
                                        std::string_view format, bool notrunc);

}  // namespace cvxctl::resource
