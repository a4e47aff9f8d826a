#include "cmd/cvxctl/commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace cvxctl {
namespace {

using Constructor = std::function<std::unique_ptr<cli::Command>(const cmd::Env&)>;

// An Env whose streams nobody reads: these tests only look at the tree.
struct QuietEnv {
  std::ostringstream out, err;
  cli::Terminal terminal{out, err, false};
  cmd::Env env{out, err, terminal, {}};
};

// The command reached from `top` through the names in `path`.
const cli::Command* Find(const cli::Command& top, const std::vector<std::string>& path) {
  const cli::Command* cmd = &top;
  for (const auto& name : path) {
    const cli::Command* next = nullptr;
    for (const auto& sub : cmd->subCommands()) {
      if (sub->Name == name) {
        next = sub.get();
        break;
      }
    }
    if (next == nullptr) return nullptr;
    cmd = next;
  }
  return cmd;
}

std::vector<std::string> SubCommandNames(const cli::Command& cmd) {
  std::vector<std::string> names;
  for (const auto& sub : cmd.subCommands()) names.push_back(sub->Name);
  return names;
}

struct HelpCase {
  std::string label;
  Constructor build;
  std::vector<std::string> path;  // subcommand below the built command
  std::string want;
};

TEST(CommandsTest, HelpPages) {
  const std::vector<HelpCase> cases = {
      {"backup: flags with and without defaults",
       backup::NewBackupCmd,
       {},
       "backup    Backs up the configuration of a running Corvanix cluster\n"
       "Usage: backup [command] [flags] [arguments]\n"
       "Use \"backup [command] --help\" for help on any command.\n"
       "\n"
       "Flag's usage: backup [--flag=flag_argument] [-f [flag_argument]]    # set "
       "flag_argument to flag(s)\n"
       "          or: backup [--flag[=true|false| ]] [-f [true|false| ]]    # set true/false "
       "to boolean flag(s)\n"
       "Flags:\n"
       "    --archivetype  (Default: \"tar\")\n"
       "        Type of the archive to create\n"
       "\n"
       "    --cluster  \n"
       "        Name of the cluster\n"
       "\n"
       "    --output  (Default: \"corvanix-backup\")\n"
       "        Path of the archive to create\n"
       "\n"
       "    --socket  \n"
       "        Path to the socket\n"},
      {"get: gettable kinds by plural name, in registry order",
       resource::NewGetCmd,
       {},
       "get    Get resources\n"
       "\n"
       "Usage: get [resource] [flags]\n"
       "\n"
       "Use \"get [resource] --help\" for help on any command.\n"
       "\n"
       "Resources:\n"
       "    acme-certs, ac\n"
       "    nodes, n\n"
       "    tls-certs, tc\n"
       "    static-config, sc\n"
       "    corvanix-provider-config, cpc\n"},
      {"create: creatable kinds by singular name",
       resource::NewCreateCmd,
       {},
       "create    Create resources\n"
       "\n"
       "Usage: create [resource] [flags]\n"
       "\n"
       "Use \"create [resource] --help\" for help on any command.\n"
       "\n"
       "Resources:\n"
       "    credentials, c, cred, creds\n"
       "    tls-cert, tc\n"},
      {"delete: deletable kinds by singular name",
       resource::NewDeleteCmd,
       {},
       "delete    Delete resources\n"
       "\n"
       "Usage: delete [resource] [flags]\n"
       "\n"
       "Use \"delete [resource] --help\" for help on any command.\n"
       "\n"
       "Resources:\n"
       "    node, n\n"
       "    tls-cert, tc\n"
       "    corvanix-provider-config, cpc\n"},
      {"get n: a short name is a full command of its own",
       resource::NewGetCmd,
       {"n"},
       "n    Get nodes from the cluster\n"
       "Usage: n [command] [flags] [arguments]\n"
       "Use \"n [command] --help\" for help on any command.\n"
       "\n"
       "Flag's usage: n [--flag=flag_argument] [-f [flag_argument]]    # set flag_argument to "
       "flag(s)\n"
       "          or: n [--flag[=true|false| ]] [-f [true|false| ]]    # set true/false to "
       "boolean flag(s)\n"
       "Flags:\n"
       "    --cluster  \n"
       "        Name of the cluster\n"
       "\n"
       "    --details  (Default: \"false\")\n"
       "        Print details about each node\n"
       "\n"
       "    --format  (Default: \"text\")\n"
       "        The output format (json | yaml | toml | text)\n"
       "\n"
       "    --socket  \n"
       "        Path to the socket\n"},
      {"setup: subcommands, sections with their defaults, sorted names",
       setup::NewSetupCmd,
       {},
       "setup    Setup a cluster to manage\n"
       "Usage: setup [command] [flags] [arguments]\n"
       "Use \"setup [command] --help\" for help on any command.\n"
       "\n"
       "Commands:\n"
       "    gen          Generate the platform installation files\n"
       "    patch-dns    Patches the cluster's DNS for service mesh usage\n"
       "\n"
       "Flag's usage: setup [--flag=flag_argument] [-f [flag_argument]]    # set "
       "flag_argument to flag(s)\n"
       "          or: setup [--flag[=true|false| ]] [-f [true|false| ]]    # set true/false to "
       "boolean flag(s)\n"
       "Flags:\n"
       "    --cluster  (Default: \"default\")\n"
       "        The cluster name to install under\n"
       "\n"
       "    --force  (Default: \"false\")\n"
       "        Force the installation to proceed over a previous installation\n"
       "\n"
       "    --kubernetes  (Default: \"false\")\n"
       "        Kubernetes configuration\n"
       "\n"
       "    --kubernetes.forwardedport  (Default: \"0\")\n"
       "        Local port to forward the API on\n"
       "\n"
       "    --kubernetes.kubeconfig  \n"
       "        Path to the Kubernetes config file (usually located in $HOME/.kube/config)\n"
       "\n"
       "    --kubernetes.namespace  (Default: \"corvanix\")\n"
       "        Kubernetes namespace to install Corvanix in\n"
       "\n"
       "    --onpremise  (Default: \"false\")\n"
       "        On-Premise configuration\n"
       "\n"
       "    --onpremise.hosts  \n"
       "        A comma-separated list of hosts/IPs to connect to the Corvanix Controller API "
       "on\n"
       "\n"
       "    --onpremise.port  (Default: \"55055\")\n"
       "        The port on which to connect to the Corvanix Controller API on\n"
       "\n"
       "    --output  (Default: \"./bundle.zip\")\n"
       "        The path to store the installation bundle\n"
       "\n"
       "    --swarm  (Default: \"false\")\n"
       "        Swarm configuration\n"
       "\n"
       "    --swarm.hosts  \n"
       "        A comma separated list of hosts/IPs to connect to the Corvanix Controller API "
       "on\n"
       "\n"
       "    --swarm.port  (Default: \"55055\")\n"
       "        The port on which to connect to the Corvanix Controller API on\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QuietEnv quiet;
    auto top = c.build(quiet.env);
    const cli::Command* cmd = Find(*top, c.path);
    ASSERT_NE(cmd, nullptr);
    std::ostringstream out;
    auto printed = cmd->PrintHelp(out);
    ASSERT_TRUE(printed) << printed.error().message();
    EXPECT_EQ(out.str(), c.want);
  }
}

TEST(CommandsTest, VerbsHaveOneSubcommandPerNameOfEachKind) {
  const struct {
    std::string label;
    Constructor build;
    std::vector<std::string> want;
  } cases[] = {
      {"get",
       resource::NewGetCmd,
       {"acme-certs", "ac", "nodes", "n", "tls-certs", "tc", "static-config", "sc",
        "corvanix-provider-config", "cpc"}},
      {"create", resource::NewCreateCmd, {"credentials", "c", "cred", "creds", "tls-cert", "tc"}},
      {"delete",
       resource::NewDeleteCmd,
       {"node", "n", "tls-cert", "tc", "corvanix-provider-config", "cpc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QuietEnv quiet;
    auto cmd = c.build(quiet.env);
    EXPECT_EQ(SubCommandNames(*cmd), c.want);
    EXPECT_FALSE(cmd->Run);
  }
}

}  // namespace
}  // namespace cvxctl
