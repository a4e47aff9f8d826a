// The ACME certificates the cluster obtained automatically: listed only.
#pragma once

#include "cmd/resources.h"

namespace cvxctl::resource {

class ACMECertificate : public cmd::GettableResource {
 public:
  std::string Plural() const override { return "acme-certs"; }
  std::vector<std::string> ShortNames() const override { return {"ac"}; }
  std::string Singular() const override { return "acme-cert"; }

  std::unique_ptr<cli::Command> Get(std::string name, const cli::Loaders& loaders) const override;
};

}  // namespace cvxctl::resource
