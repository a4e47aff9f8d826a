// Extraction of a UCP client bundle: the zip that a UCP-managed swarm hands
// out, with a CA certificate, a client certificate and key, and an "env.sh"
// script that names the swarm's Docker endpoint.
#pragma once

#include <string>

#include "base/error.h"

namespace docker {

// What ExtractUCPBundle found and where it put it.
struct UCPInfo {
  std::string Host;      // the endpoint as written in env.sh, quotes and all
  std::string CAPath;    // <assets>/ca.pem
  std::string KeyPath;   // <assets>/key.pem
  std::string CertPath;  // <assets>/cert.pem
};

// Reads the bundle at `bundle_path`, takes the endpoint from the first line
// of "env.sh" that starts with "export DOCKER_HOST=", and writes the entries
// "ca.pem", "key.pem" and "cert.pem" into `assets_path` (created with mode
// 0700 when missing; files mode 0600, replaced when present). Only those
// three fixed names are ever written, whatever other entries the bundle
// holds, so nothing lands outside `assets_path`. Files already written stay
// when a later step fails. The contents are not checked.
[[nodiscard]] base::Result<UCPInfo> ExtractUCPBundle(const std::string& bundle_path,
                                                     const std::string& assets_path);

// The endpoint in an env.sh script, or "DOCKER_HOST variable not found".
// Lines are read up to 64 KiB.
[[nodiscard]] base::Result<std::string> FindDockerHost(std::string_view script);

}  // namespace docker
