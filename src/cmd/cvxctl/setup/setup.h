// The subcommands of `setup`.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cvxctl::setup {

// `gen`: writes the installation files of a cluster on standard output.
std::unique_ptr<cli::Command> NewGenCmd(const cli::Loaders& loaders);
// `patch-dns`: teaches a Kubernetes cluster's DNS the service mesh names.
std::unique_ptr<cli::Command> NewPatchDNSCmd(const cli::Loaders& loaders);

}  // namespace cvxctl::setup
