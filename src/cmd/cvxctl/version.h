// The `version` command and the version text it prints.
#pragma once

#include <iosfwd>
#include <memory>

#include "cli/command.h"
#include "cmd/env.h"

namespace cvxctl {

// Writes the five version lines (no line feed after the last).
base::Result<> GetPrint(std::ostream& out);

// The `version` command: prints GetPrint and a line feed on the Env's output.
std::unique_ptr<cli::Command> NewVersionCmd(const cmd::Env& env);

}  // namespace cvxctl
