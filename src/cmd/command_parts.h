// Pieces that the commands of the tool share.
#pragma once

#include "base/error.h"
#include "cli/command.h"

namespace cmd {

// The help page of a command that lists no subcommands: the plain template,
// with the command's flags.
cli::HelpPrinter PlainHelp();

// The action of a command whose behaviour is not written yet: it does
// nothing and fails with "command not built yet".
base::Result<> NotBuiltYet(const cli::Args& args);

}  // namespace cmd
