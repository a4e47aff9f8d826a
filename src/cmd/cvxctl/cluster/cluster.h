// The subcommands of `cluster`, which manage the local cluster profiles.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cvxctl::cluster {

// `use`: sets the default cluster.
std::unique_ptr<cli::Command> NewUseCmd(const cli::Loaders& loaders);
// `get`: lists the profiles, marking the default one.
std::unique_ptr<cli::Command> NewGetCmd(const cli::Loaders& loaders);
// `import`: copies a profile file into the configuration directory.
std::unique_ptr<cli::Command> NewImportCmd(const cli::Loaders& loaders);

}  // namespace cvxctl::cluster
