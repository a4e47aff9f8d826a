// The top-level commands of the tool, in the order the root command lists
// them (`version` excepted, which lives with the entry point).
//
// Each constructor takes the Env (which must outlive the command), whose
// loaders every command of the tree keeps, and returns a new command that
// owns its subcommands and its settings record.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/env.h"

namespace cvxctl {

std::unique_ptr<cli::Command> NewApplyCmd(const cmd::Env& env);
// `cluster` with `use`, `get` and `import`.
std::unique_ptr<cli::Command> NewClusterCmd(const cmd::Env& env);
// `get`, `create` and `delete`: one subcommand per name of each registered
// resource kind that supports the verb.
std::unique_ptr<cli::Command> NewGetCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewCreateCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewDeleteCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewRecoverCmd(const cmd::Env& env);
// `setup` with `gen` and `patch-dns`.
std::unique_ptr<cli::Command> NewSetupCmd(const cmd::Env& env);
// The hidden `support` with its hidden subcommands.
std::unique_ptr<cli::Command> NewSupportCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewSupportDumpCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewBackupCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewRestoreCmd(const cmd::Env& env);

}  // namespace cvxctl
