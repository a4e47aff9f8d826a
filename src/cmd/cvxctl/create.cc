/*
 * Builds the "create" command, which cannot run on its own and only dispatches to one subcommand
 * per creatable resource kind. Each subcommand is built by that kind's Create with the shared
 * loaders.
 */
#include "cmd/cvxctl/commands.h"

#include "cli/help/help.h"
#include "cmd/resources.h"

namespace cvxctl {

std::unique_ptr<cli::Command> NewCreateCmd(const cli::Loaders& loaders) {
  const auto kinds = cmd::Resources().Creatable();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = "create";
  cmd->Description = "Create resources";
  cmd->Resources = loaders;
  // The help page lists the kinds under their singular names, matching the names registered below,
  // so "create" help shows "tls-cert, tc".
  cmd->CustomHelpFunc =
      cli::help::PrintHelp({}, cmd::HelpEntries(kinds), cli::help::kResourceSingularTemplate);
  for (const cmd::CreatableResource* kind : kinds) {
    // Sibling names never equal the parent's, so AddCommand cannot fail.
    (void)cmd->AddCommand(kind->Create(kind->Singular(), loaders));
    // Create is called once for each name, so the singular name and every short name each get
    // their own subcommand.
    for (const std::string& name : kind->ShortNames()) {
      (void)cmd->AddCommand(kind->Create(name, loaders));
    }
  }
  return cmd;
}

}  // namespace cvxctl
