// The static configuration the cluster runs with: printed only.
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

class StaticConfig : public cmd::GettableResource {
 public:
  std::string Plural() const override { return "static-config"; }
  std::vector<std::string> ShortNames() const override { return {"sc"}; }
  std::string Singular() const override { return "static-config"; }

  std::unique_ptr<cli::Command> Get(std::string name, const cmd::Env& env) const override;
};

using GetStaticConfigConfig = cmd::DocumentConfig;

// The action of `get static-config`: the cluster's static configuration,
// decoded into the static record and printed in `config.Format` on the Env's output.
// Errors: the connection's, "unable to get static configuration: %w",
// "unable to deserialize static configuration: %w", "unable to write
// static config: %w".
[[nodiscard]] base::Result<> GetStaticConfiguration(const GetStaticConfigConfig& config,
                                                    const cmd::Env& env);

// The printing of `get static-config`: `json`, the configuration as the cluster
// answers it, decoded into the static record and printed in `format` on `out`.
// Errors: "unable to deserialize static configuration: %w", "unable to write
// static config: %w".
[[nodiscard]] base::Result<> PrintStaticConfiguration(std::ostream& out, std::string_view json,
                                                      std::string_view format);

}  // namespace cvxctl::resource
