// The static configuration the cluster runs with: printed only.
#pragma once

#include "cmd/resources.h"

namespace cvxctl::resource {

class StaticConfig : public cmd::GettableResource {
 public:
  std::string Plural() const override { return "static-config"; }
  std::vector<std::string> ShortNames() const override { return {"sc"}; }
  std::string Singular() const override { return "static-config"; }

  std::unique_ptr<cli::Command> Get(std::string name, const cli::Loaders& loaders) const override;
};

}  // namespace cvxctl::resource
