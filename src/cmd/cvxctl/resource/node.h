// The cluster's nodes (controllers and proxies): listed and removed.
#pragma once

#include "cmd/resources.h"

namespace cvxctl::resource {

class Node : public cmd::GettableResource, public cmd::DeletableResource {
 public:
  std::string Plural() const override { return "nodes"; }
  std::vector<std::string> ShortNames() const override { return {"n"}; }
  std::string Singular() const override { return "node"; }

  std::unique_ptr<cli::Command> Get(std::string name, const cli::Loaders& loaders) const override;
  std::unique_ptr<cli::Command> Delete(std::string name,
                                       const cli::Loaders& loaders) const override;
};

}  // namespace cvxctl::resource
