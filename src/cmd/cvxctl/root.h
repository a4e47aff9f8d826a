// The root command `cvxctl` with its twelve top-level commands.
#pragma once

#include <iosfwd>
#include <memory>

#include "cli/command.h"

namespace cvxctl {

// Builds the whole command tree. Commands print their results on `out`.
std::unique_ptr<cli::Command> NewRootCmd(const cli::Loaders& loaders, std::ostream& out);

// Runs the tool on the argument vector; returns the process exit status.
// The final error line goes to the terminal printer's standard error.
int Main(const cli::Args& argv);

}  // namespace cvxctl
