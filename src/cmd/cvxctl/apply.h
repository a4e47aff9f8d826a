// `apply`: sends a static or provider configuration file to a cluster.
//
// The file's kind is detected first (config::Detect), before any
// connection; the file is then decoded into its record, locally, and sent
// as JSON. A provider file that lists certificates is refused before
// anything is sent. Nothing is printed on success.
#pragma once

#include <string>

#include "base/error.h"
#include "cmd/command_parts.h"
#include "cmd/env.h"
#include "config/detect.h"
#include "config/static/static.h"
#include "proxy/dynamic_config.h"
#include "reflect/reflect.h"

namespace cvxctl {

struct ApplyConfig {
  cmd::Target Target;
  std::string File;
};
CVX_REFLECT(ApplyConfig, "cvxctl.applyConfig") {
  r.Embed("Target", &ApplyConfig::Target);
  r.Field("File", &ApplyConfig::File,
          R"(description:"Path to the static or Corvanix Provider configuration file")");
}

// The action of `apply`; the Env's dialer reaches the cluster. Errors: "missing file", Detect's
// errors unchanged, "unable to detect configuration type", the connection's error unchanged, and
// those of ReadStaticConfiguration, ReadDynamicConfiguration and the sending
// ("unable to apply static configuration: %w", "unable to apply dynamic
// configuration: %w").
[[nodiscard]] base::Result<> Apply(const ApplyConfig& config, const cmd::Env& env);

// The static record of the file at `path`, decoded over the values `apply`
// sets first (global checkNewVersion, serversTransport maxIdleConnsPerHost
// 200, an empty entryPoints map, providers providersThrottleDuration 2s,
// cluster cleanup gracePeriod 1h). Failure: "unable to read static
// configuration: %w".
[[nodiscard]] base::Result<config::static_config::Config> ReadStaticConfiguration(
    const std::string& path);

// The provider record of the file at `path` (expanded as a template with
// the data false). Failures: "unable to read dynamic configuration: %w",
// and the two-sentence refusal of a file that lists certificates.
[[nodiscard]] base::Result<proxy::DynamicConfiguration> ReadDynamicConfiguration(
    const std::string& path);

// The same records from a file read once (config::ReadConfigFile), with the
// same failures.
[[nodiscard]] base::Result<config::static_config::Config> ReadStaticConfiguration(
    const config::ConfigFile& file);
[[nodiscard]] base::Result<proxy::DynamicConfiguration> ReadDynamicConfiguration(
    const config::ConfigFile& file);

}  // namespace cvxctl
