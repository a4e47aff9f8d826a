// The subcommands of `cluster`, which manage the local cluster profiles.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/env.h"

namespace cvxctl::cluster {

// `use`: sets the default cluster.
std::unique_ptr<cli::Command> NewUseCmd(const cmd::Env& env);
// `get`: lists the profiles, marking the default one.
std::unique_ptr<cli::Command> NewGetCmd(const cmd::Env& env);
// `import`: copies a profile file into the configuration directory.
std::unique_ptr<cli::Command> NewImportCmd(const cmd::Env& env);

}  // namespace cvxctl::cluster
