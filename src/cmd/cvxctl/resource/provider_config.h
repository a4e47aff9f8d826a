// The dynamic configuration of the cluster's own provider (what `apply`
// sends from a provider file): printed and deleted.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cmd/command_parts.h"
#include "cmd/frame.h"
#include "cmd/resources.h"
#include "reflect/reflect.h"

namespace cvxctl::resource {

class ProviderConfig : public cmd::GettableResource, public cmd::DeletableResource {
 public:
  std::string Plural() const override { return "corvanix-provider-config"; }
  std::vector<std::string> ShortNames() const override { return {"cpc"}; }
  std::string Singular() const override { return "corvanix-provider-config"; }

  std::unique_ptr<cli::Command> Get(std::string name, const cmd::Env& env) const override;
  std::unique_ptr<cli::Command> Delete(std::string name, const cmd::Env& env) const override;
};

using GetProviderConfigConfig = cmd::DocumentConfig;

struct DeleteProviderConfigConfig {
  cmd::Target Target;
};
CVX_REFLECT(DeleteProviderConfigConfig, "resource.deleteProviderConfigConfig") {
  r.Embed("Target", &DeleteProviderConfigConfig::Target);
}

// The action of `get corvanix-provider-config`: the provider configuration,
// decoded into the provider record and printed in `config.Format` on the Env's output.
// Errors: the connection's, "unable to get dynamic configuration: %w",
// "unable to deserialize dynamic configuration: %w", "unable to write
// dynamic config: %w".
[[nodiscard]] base::Result<> GetDynamicConfiguration(const GetProviderConfigConfig& config,
                                                     const cmd::Env& env);

// The action of `delete corvanix-provider-config`. Errors: the
// connection's, "unable to delete dynamic configuration: %w".
[[nodiscard]] base::Result<> DeleteDynamicConfiguration(const DeleteProviderConfigConfig& config,
                                                        const cmd::Env& env);

// The printing of `get corvanix-provider-config`: `json`, the configuration as the cluster
// answers it, decoded into the provider record and printed in `format` on `out`.
// Errors: "unable to deserialize dynamic configuration: %w", "unable to write
// dynamic config: %w".
[[nodiscard]] base::Result<> PrintDynamicConfiguration(std::ostream& out, std::string_view json,
                                                       std::string_view format);

}  // namespace cvxctl::resource
