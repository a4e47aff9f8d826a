/*
 * Binds a command list, a resource list and a template into a printer that renders them with
 * RenderHelp for whichever command it is called on.
 */
#include "cli/help/help.h"

namespace cli::help {

cli::HelpPrinter PrintHelp(std::vector<const cli::Command*> commands,
                           std::vector<ResourceEntry> resources, std::string_view tmpl) {
  return [commands = std::move(commands), resources = std::move(resources), tmpl](
             std::ostream& out, const cli::Command& cmd) -> base::Result<> {
    return RenderHelp(out, cmd, tmpl, commands, &resources);
  };
}

}  // namespace cli::help
