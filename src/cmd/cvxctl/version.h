// The `version` command and the version text it prints.
#pragma once

#include <iosfwd>
#include <memory>

#include "cli/command.h"

namespace cvxctl {

// Writes the five version lines (no line feed after the last).
base::Result<> GetPrint(std::ostream& out);

// The `version` command: prints GetPrint and a line feed on `out`.
std::unique_ptr<cli::Command> NewVersionCmd(const cli::Loaders& loaders, std::ostream& out);

}  // namespace cvxctl
