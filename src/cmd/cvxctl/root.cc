#include "cmd/cvxctl/root.h"

#include <iostream>

#include "cli/help/help.h"
#include "cli/loader/loader.h"
#include "cli/terminal.h"
#include "cmd/cvxctl/build_info.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/cvxctl/version.h"
#include "cmd/resources.h"

namespace cvxctl {

std::unique_ptr<cli::Command> NewRootCmd(const cli::Loaders& loaders, std::ostream& out) {
  std::vector<std::unique_ptr<cli::Command>> commands;
  commands.push_back(NewApplyCmd(loaders));
  commands.push_back(NewClusterCmd(loaders));
  commands.push_back(NewGetCmd(loaders));
  commands.push_back(NewCreateCmd(loaders));
  commands.push_back(NewDeleteCmd(loaders));
  commands.push_back(NewRecoverCmd(loaders));
  commands.push_back(NewSetupCmd(loaders));
  commands.push_back(NewSupportCmd(loaders));
  commands.push_back(NewSupportDumpCmd(loaders));
  commands.push_back(NewBackupCmd(loaders));
  commands.push_back(NewRestoreCmd(loaders));
  commands.push_back(NewVersionCmd(loaders, out));

  std::vector<const cli::Command*> listed;
  for (const auto& c : commands) listed.push_back(c.get());

  auto root = std::make_unique<cli::Command>();
  root->Name = "cvxctl";
  root->Description = std::string("cvxctl is a controller for Corvanix (Enterprise Edition).\n") +
                      "Complete documentation is available at " + kDocsURL + ".";
  root->Resources = loaders;
  root->CustomHelpFunc = cli::help::PrintHelp(std::move(listed), cmd::HelpEntries(cmd::Resources()),
                                              cli::help::kRootTemplate);
  for (auto& c : commands) (void)root->AddCommand(std::move(c));
  return root;
}

int Main(const cli::Args& argv) {
  cli::Loaders loaders = cli::loader::Default();
  auto root = NewRootCmd(loaders, std::cout);
  auto result = cli::Execute(*root, argv, std::cout);
  std::cout.flush();
  if (!result) {
    auto& term = cli::Terminal::Default();
    term.Error({"cvxctl encountered an error:", term.Failure(result.error().message())});
    return 1;
  }
  return 0;
}

}  // namespace cvxctl
