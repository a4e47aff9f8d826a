// The tool's template help printer: help pages rendered from one of four
// templates, bound to a command list and a resource list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/help_page.h"

namespace cli::help {

// What a help page shows of a resource kind.
using ResourceEntry = cli::ResourceEntry;

// The templates live as files under templates/, embedded at build time.
// The page of the root command: commands and resource kinds.
extern const std::string_view kRootTemplate;
// The page of every other command.
extern const std::string_view kPlainTemplate;
// The pages of `get` (plural names) and of `create` and `delete` (singular).
extern const std::string_view kResourcePluralTemplate;
extern const std::string_view kResourceSingularTemplate;

// A printer for Command::CustomHelpFunc. `commands` are not owned; they must
// outlive the printer (they are the command's own subcommands).
cli::HelpPrinter PrintHelp(std::vector<const cli::Command*> commands,
                           std::vector<ResourceEntry> resources, std::string_view tmpl);

}  // namespace cli::help
