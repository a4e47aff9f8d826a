// The top-level commands of the tool, in the order the root command lists
// them (`version` excepted, which lives with the entry point).
//
// Each constructor takes the root command's settings loaders, which every
// command of the tree keeps, and returns a new command that owns its
// subcommands and its settings record.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cvxctl {

std::unique_ptr<cli::Command> NewApplyCmd(const cli::Loaders& loaders);
// `cluster` with `use`, `get` and `import`.
std::unique_ptr<cli::Command> NewClusterCmd(const cli::Loaders& loaders);
// `get`, `create` and `delete`: one subcommand per name of each registered
// resource kind that supports the verb.
std::unique_ptr<cli::Command> NewGetCmd(const cli::Loaders& loaders);
std::unique_ptr<cli::Command> NewCreateCmd(const cli::Loaders& loaders);
std::unique_ptr<cli::Command> NewDeleteCmd(const cli::Loaders& loaders);
std::unique_ptr<cli::Command> NewRecoverCmd(const cli::Loaders& loaders);
// `setup` with `gen` and `patch-dns`.
std::unique_ptr<cli::Command> NewSetupCmd(const cli::Loaders& loaders);
// The hidden `support` with its hidden subcommands.
std::unique_ptr<cli::Command> NewSupportCmd(const cli::Loaders& loaders);
std::unique_ptr<cli::Command> NewSupportDumpCmd(const cli::Loaders& loaders);
std::unique_ptr<cli::Command> NewBackupCmd(const cli::Loaders& loaders);
std::unique_ptr<cli::Command> NewRestoreCmd(const cli::Loaders& loaders);

}  // namespace cvxctl
