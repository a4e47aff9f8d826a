#include "cmd/command_parts.h"

#include "cli/help/help.h"

namespace cmd {

cli::HelpPrinter PlainHelp() {
  return cli::help::PrintHelp({}, {}, cli::help::kPlainTemplate);
}

void AddListedChildren(cli::Command& parent, std::vector<std::unique_ptr<cli::Command>> children,
                       std::string_view help_template) {
  // The page lists the children, which the parent owns once added.
  std::vector<const cli::Command*> listed;
  for (const auto& child : children) listed.push_back(child.get());
  parent.CustomHelpFunc = cli::help::PrintHelp(std::move(listed), {}, help_template);
  for (auto& child : children) (void)parent.AddCommand(std::move(child));
}

}  // namespace cmd
