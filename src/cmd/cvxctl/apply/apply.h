// `apply`: sends a static or provider configuration file to a cluster.
//
// The file (or standard input, for `--file -`) is read, expanded and decoded
// once, and its kind is told from that document (config::ReadConfigFile),
// before any connection; the document then fills its record, locally, and is
// sent as JSON. A provider file
// that lists certificates is refused before anything is sent. Nothing is
// printed on success.
//
// What `get` prints applies back: a static configuration printed as YAML
// holds the proxy's sections under "configuration", and is read in that
// shape too.
//
// `--dry-run` does all of it but the connection and the call, and prints
// the configuration that would be sent as `get` would print it once sent.
// `--diff` connects, reads the cluster's configuration of the same kind and
// prints a unified diff from it to the file's, both printed that way;
// nothing is applied. Its exit status is diff's: 0 when nothing would
// change, 1 when something would, 2 on an error.
#pragma once

#include <istream>
#include <string>

#include "base/error.h"
#include "base/getenv.h"
#include "cmd/command_parts.h"
#include "cmd/env.h"
#include "config/detect.h"
#include "config/proxy/dynamic_config.h"
#include "config/static/static.h"
#include "reflect/reflect.h"

namespace cvxctl::apply {

struct ApplyConfig {
  cmd::Target Target;
  std::string File;
  bool DryRun = false;
  bool Diff = false;
};
CVX_REFLECT(ApplyConfig, "cvxctl.applyConfig") {
  r.Embed("Target", &ApplyConfig::Target);
  r.Field(
      "File", &ApplyConfig::File,
      R"(description:"Path to the static or Corvanix Provider configuration file" complete:"file")");
  // The names give the flags `--dry-run` and `--diff`.
  r.Field(
      "Dry-Run", &ApplyConfig::DryRun,
      R"(description:"Print the configuration that would be applied, without connecting to the cluster")");
  r.Field(
      "Diff", &ApplyConfig::Diff,
      R"(description:"Print the changes the file would make to the cluster's configuration, without applying it")");
}

// The action of `apply`; the Env's dialer reaches the cluster, its input is
// read for `--file -`. Errors: "missing file", "--dry-run and --diff cannot
// be used together", those of ReadConfigurationFile unchanged, "unable to detect configuration
// type", the connection's error unchanged, and those of ReadStaticConfiguration,
// ReadDynamicConfiguration and the sending ("unable to apply static configuration: %w", "unable to
// apply dynamic configuration: %w"); with `--diff`, also those of reading
// the cluster's configuration as `get` reports them. Under `--diff` every
// error ends the process with status 2, and a difference with status 1
// (an error without text: base::ErrorKind::kExitStatus).
[[nodiscard]] base::Result<> Apply(const ApplyConfig& config, const cmd::Env& env);

// Reads `file` once (config::ReadConfigFile): "-" is standard input (`in`),
// read as YAML, anything else a path, expanded with `lookup` (environment
// variables, a leading "~"); the template expansion reads `lookup` too. Either holds at most
// config::kMaxConfigFileSize bytes. Failures: "unable to read file: %w" around the read error (for
// standard input "read -: file larger than N bytes" or "read -: input
// error"), and those of detection.
[[nodiscard]] base::Result<config::ConfigFile> ReadConfigurationFile(const std::string& file,
                                                                     std::istream& in,
                                                                     const base::Getenv& lookup);

// The static record of `file`, decoded over the values `apply` sets first
// (global checkNewVersion, serversTransport maxIdleConnsPerHost 200, an
// empty entryPoints map, providers providersThrottleDuration 2s, cluster
// cleanup gracePeriod 1h). With `printed`, the document has the shape `get
// static-config` prints in YAML (the proxy's sections under
// "configuration"). Uses up the document of `file`. Failure: "unable to
// read static configuration: %w".
[[nodiscard]] base::Result<config::static_config::Config> ReadStaticConfiguration(
    config::ConfigFile& file, bool printed = false);

// The provider record of `file` (expanded as a template with the data
// false); uses up the document of `file`. Failures: "unable to read dynamic
// configuration: %w", and the two-sentence refusal of a file that lists
// certificates.
[[nodiscard]] base::Result<config::proxy::DynamicConfiguration> ReadDynamicConfiguration(
    config::ConfigFile& file);

}  // namespace cvxctl::apply
