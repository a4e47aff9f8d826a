// The dynamic configuration of the cluster's own provider (what `apply`
// sends from a provider file): printed and deleted.
#pragma once

#include "cmd/resources.h"

namespace cvxctl::resource {

class ProviderConfig : public cmd::GettableResource, public cmd::DeletableResource {
 public:
  std::string Plural() const override { return "corvanix-provider-config"; }
  std::vector<std::string> ShortNames() const override { return {"cpc"}; }
  std::string Singular() const override { return "corvanix-provider-config"; }

  std::unique_ptr<cli::Command> Get(std::string name, const cli::Loaders& loaders) const override;
  std::unique_ptr<cli::Command> Delete(std::string name,
                                       const cli::Loaders& loaders) const override;
};

}  // namespace cvxctl::resource
