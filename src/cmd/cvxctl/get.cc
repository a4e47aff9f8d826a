/*
 * Builds the "get" command, which only dispatches to one subcommand per gettable resource kind.
 * Each subcommand is built by that kind's Get under its plural name and under each short name.
 */
#include "cmd/cvxctl/commands.h"

#include "cli/help/help.h"
#include "cmd/resources.h"

namespace cvxctl {

std::unique_ptr<cli::Command> NewGetCmd(const cli::Loaders& loaders) {
  const auto kinds = cmd::Resources().Gettable();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "get";
  cmd->Description = "Get resources";
  cmd->Resources = loaders;
  cmd->CustomHelpFunc =
      cli::help::PrintHelp({}, cmd::HelpEntries(kinds), cli::help::kResourcePluralTemplate);
  for (const cmd::GettableResource* kind : kinds) {
    // Sibling names never equal the parent's, so AddCommand cannot fail.
    (void)cmd->AddCommand(kind->Get(kind->Plural(), loaders));
    // Get is called once for each short name, so "n" and "nodes" are separate subcommands with the
    // same loaders.
    for (const std::string& name : kind->ShortNames()) {
      (void)cmd->AddCommand(kind->Get(name, loaders));
    }
  }
  return cmd;
}

}  // namespace cvxctl
