// The root command `cvxctl` with the top-level commands of its table
// (kTopLevel in root.cc), and the run of a whole command line.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/env.h"

namespace cvxctl {

// Builds the whole command tree. Every command writes to, reads from and
// dials through `env`, which must outlive the tree.
std::unique_ptr<cli::Command> NewRootCmd(const cmd::Env& env);

// The tree that runs `argv` (element 0 is the program): when the first
// argument is the name of a top-level command, the root holds that command
// alone, as the run never leaves it (its dispatch, help pages and errors are
// those of the whole tree, and the other commands cost nothing to start);
// otherwise the whole tree.
std::unique_ptr<cli::Command> NewRootCmdFor(const cmd::Env& env, const cli::Args& argv);

// Runs `root` on the argument vector (element 0 is the program as invoked);
// returns the exit status: 0 on success, else 1 after the line
// "cvxctl encountered an error: MESSAGE" on the Env's terminal. An error
// that carries an exit status (base::ErrorKind::kExitStatus) ends with that
// status instead, and without the line when its own text is empty.
int Run(cli::Command& root, const cmd::Env& env, const cli::Args& argv);

}  // namespace cvxctl
