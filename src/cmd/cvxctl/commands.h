// The top-level commands of the tool, in the order the root command lists
// them (`version` excepted, which lives with the entry point).
//
// Each constructor takes the Env (which must outlive the command), whose
// loaders every command of the tree keeps, and returns a new command that
// owns its subcommands and its settings record. Each is declared in the
// namespace of its folder.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/env.h"

namespace cvxctl {

namespace apply {
std::unique_ptr<cli::Command> NewApplyCmd(const cmd::Env& env);
}  // namespace apply

namespace cluster {
// `cluster` with `use`, `get` and `import`.
std::unique_ptr<cli::Command> NewClusterCmd(const cmd::Env& env);
}  // namespace cluster

namespace resource {
// `get`, `create` and `delete`: one subcommand per name of each registered
// resource kind that supports the verb.
std::unique_ptr<cli::Command> NewGetCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewCreateCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewDeleteCmd(const cmd::Env& env);
}  // namespace resource

namespace setup {
// `setup` with `gen` and `patch-dns`.
std::unique_ptr<cli::Command> NewSetupCmd(const cmd::Env& env);
}  // namespace setup

namespace support {
// The hidden `support` with its hidden subcommands.
std::unique_ptr<cli::Command> NewSupportCmd(const cmd::Env& env);
}  // namespace support

namespace support_dump {
std::unique_ptr<cli::Command> NewSupportDumpCmd(const cmd::Env& env);
}  // namespace support_dump

namespace backup {
// `backup`, `restore` and `recover`, which share the archive settings.
std::unique_ptr<cli::Command> NewBackupCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewRestoreCmd(const cmd::Env& env);
std::unique_ptr<cli::Command> NewRecoverCmd(const cmd::Env& env);
}  // namespace backup

}  // namespace cvxctl
