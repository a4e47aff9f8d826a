// The hidden subcommands of `support`, which look into a cluster's support
// configurations, services and tasks. They have no description and use the
// framework's default help page.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cvxctl::support {

std::unique_ptr<cli::Command> NewConfigsCmd(const cli::Loaders& loaders);
std::unique_ptr<cli::Command> NewRemoveConfigCmd(const cli::Loaders& loaders);
std::unique_ptr<cli::Command> NewServicesCmd(const cli::Loaders& loaders);
std::unique_ptr<cli::Command> NewTasksCmd(const cli::Loaders& loaders);

}  // namespace cvxctl::support
