// The subcommands of `setup`.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/env.h"

namespace cvxctl::setup {

// `gen`: writes the installation files of a cluster on standard output.
std::unique_ptr<cli::Command> NewGenCmd(const cmd::Env& env);
// `patch-dns`: teaches a Kubernetes cluster's DNS the service mesh names.
std::unique_ptr<cli::Command> NewPatchDNSCmd(const cmd::Env& env);

}  // namespace cvxctl::setup
