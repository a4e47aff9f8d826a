#include "cmd/cvxctl/root.h"

#include <ostream>

#include "cli/help/help.h"
#include "cmd/cvxctl/build_info.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/cvxctl/resource/registry.h"
#include "cmd/cvxctl/version.h"
#include "cmd/resources.h"

namespace cvxctl {

namespace {

// The top-level commands, in the order the root's help lists them.
struct TopLevel {
  const char* name;
  std::unique_ptr<cli::Command> (*build)(const cmd::Env&);
};
constexpr TopLevel kTopLevel[] = {
    {"apply", apply::NewApplyCmd},
    {"cluster", cluster::NewClusterCmd},
    {"get", resource::NewGetCmd},
    {"create", resource::NewCreateCmd},
    {"delete", resource::NewDeleteCmd},
    {"recover", backup::NewRecoverCmd},
    {"setup", setup::NewSetupCmd},
    {"support", support::NewSupportCmd},
    {"support-dump", support_dump::NewSupportDumpCmd},
    {"backup", backup::NewBackupCmd},
    {"restore", backup::NewRestoreCmd},
    {"version", NewVersionCmd},
};

std::unique_ptr<cli::Command> NewRoot(const cmd::Env& env,
                                      std::vector<std::unique_ptr<cli::Command>> commands) {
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

}  // namespace

std::unique_ptr<cli::Command> NewRootCmd(const cmd::Env& env) {
  std::vector<std::unique_ptr<cli::Command>> commands;
  for (const TopLevel& c : kTopLevel) commands.push_back(c.build(env));
  return NewRoot(env, std::move(commands));
}

std::unique_ptr<cli::Command> NewRootCmdFor(const cmd::Env& env, const cli::Args& argv) {
  // The whole tree runs the first command, in order, named by the first or
  // the second word; when that is the first word's, it runs alone the same.
  for (const TopLevel& c : kTopLevel) {
    if (argv.size() < 2) break;
    const bool first = argv[1] == c.name;
    if (!first && (argv.size() < 3 || argv[2] != c.name)) continue;
    if (!first) break;
    std::vector<std::unique_ptr<cli::Command>> commands;
    commands.push_back(c.build(env));
    return NewRoot(env, std::move(commands));
  }
  return NewRootCmd(env);
}

int Run(cli::Command& root, const cmd::Env& env, const cli::Args& argv) {
  auto result = cli::Execute(root, argv, env.out());
  env.out().flush();
  if (!result) {
    // A command may end with a status of its own (`apply --diff`: 1 when
    // something would change, which is no failure to print).
    const auto status = result.error().Find(base::ErrorKind::kExitStatus);
    if (!status || !status->message().empty()) {
      cli::Terminal& term = env.terminal();
      term.Error({"cvxctl encountered an error:", term.Failure(result.error().message())});
    }
    return status ? status->code() : 1;
  }
  return 0;
}

}  // namespace cvxctl
