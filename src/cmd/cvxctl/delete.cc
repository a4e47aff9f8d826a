/*
 * Builds the "delete" command, which only dispatches to one subcommand per deletable resource
 * kind. Each subcommand is built by that kind's Delete under its singular name and under each
 * short name.
 */
#include "cmd/cvxctl/commands.h"

#include "cli/help/help.h"
#include "cmd/resources.h"

namespace cvxctl {

std::unique_ptr<cli::Command> NewDeleteCmd(const cli::Loaders& loaders) {
  const auto kinds = cmd::Resources().Deletable();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "delete";
  cmd->Description = "Delete resources";
  cmd->Resources = loaders;
  // Help lists the kinds in singular form, matching the singular names registered below, such as
  // "node, n".
  cmd->CustomHelpFunc =
      cli::help::PrintHelp({}, cmd::HelpEntries(kinds), cli::help::kResourceSingularTemplate);
  for (const cmd::DeletableResource* kind : kinds) {
    // Sibling names never equal the parent's, so AddCommand cannot fail.
    (void)cmd->AddCommand(kind->Delete(kind->Singular(), loaders));
    // Delete is called once for each short name, so every alias gets its own subcommand.
    for (const std::string& name : kind->ShortNames()) {
      (void)cmd->AddCommand(kind->Delete(name, loaders));
    }
  }
  return cmd;
}

}  // namespace cvxctl
