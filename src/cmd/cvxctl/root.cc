#include "cmd/cvxctl/root.h"

#include <ostream>

#include "cli/help/help.h"
#include "cmd/cvxctl/build_info.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/cvxctl/resource/registry.h"
#include "cmd/cvxctl/version.h"
#include "cmd/resources.h"

namespace cvxctl {

std::unique_ptr<cli::Command> NewRootCmd(const cmd::Env& env) {
  std::vector<std::unique_ptr<cli::Command>> commands;
  commands.push_back(NewApplyCmd(env));
  commands.push_back(NewClusterCmd(env));
  commands.push_back(NewGetCmd(env));
  commands.push_back(NewCreateCmd(env));
  commands.push_back(NewDeleteCmd(env));
  commands.push_back(NewRecoverCmd(env));
  commands.push_back(NewSetupCmd(env));
  commands.push_back(NewSupportCmd(env));
  commands.push_back(NewSupportDumpCmd(env));
  commands.push_back(NewBackupCmd(env));
  commands.push_back(NewRestoreCmd(env));
  commands.push_back(NewVersionCmd(env));

  std::vector<const cli::Command*> listed;
  for (const auto& c : commands) listed.push_back(c.get());

  auto root = std::make_unique<cli::Command>();
  root->Name = "cvxctl";
  root->Description = std::string("cvxctl is a controller for Corvanix (Enterprise Edition).\n") +
                      "Complete documentation is available at " + kDocsURL + ".";
  root->Resources = env.loaders();
  root->CustomHelpFunc = cli::help::PrintHelp(
      std::move(listed), cmd::HelpEntries(resource::Registry()), cli::help::kRootTemplate);
  for (auto& c : commands) (void)root->AddCommand(std::move(c));
  return root;
}

int Run(cli::Command& root, const cmd::Env& env, const cli::Args& argv) {
  auto result = cli::Execute(root, argv, env.out());
  env.out().flush();
  if (!result) {
    cli::Terminal& term = env.terminal();
    term.Error({"cvxctl encountered an error:", term.Failure(result.error().message())});
    return 1;
  }
  return 0;
}

}  // namespace cvxctl
