// The certificates the cluster's proxies serve outside ACME issuance: listed,
// added from a certificate and key, and removed.
#pragma once

#include "cmd/resources.h"

namespace cvxctl::resource {

class TLSCert : public cmd::GettableResource,
                public cmd::CreatableResource,
                public cmd::DeletableResource {
 public:
  std::string Plural() const override { return "tls-certs"; }
  std::vector<std::string> ShortNames() const override { return {"tc"}; }
  std::string Singular() const override { return "tls-cert"; }

  std::unique_ptr<cli::Command> Get(std::string name, const cli::Loaders& loaders) const override;
  std::unique_ptr<cli::Command> Create(std::string name,
                                       const cli::Loaders& loaders) const override;
  std::unique_ptr<cli::Command> Delete(std::string name,
                                       const cli::Loaders& loaders) const override;
};

}  // namespace cvxctl::resource
