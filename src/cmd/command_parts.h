// Pieces that the commands of the tool share: the settings every cluster
// command has, and the one way a command is put together.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "reflect/reflect.h"

namespace cmd {

// Where a cluster command sends its calls: the cluster profile named
// Cluster (empty: the default cluster), or the Unix socket at Socket. Settings
// records embed it, so its fields are theirs: `--cluster`, `--socket`,
// CORVANIX_CLUSTER, CORVANIX_SOCKET.
struct Target {
  std::string Cluster;
  std::string Socket;
};
CVX_REFLECT(Target, "cmd.Target") {
  r.Field("Cluster", &Target::Cluster, R"(description:"Name of the cluster")");
  r.Field("Socket", &Target::Socket, R"(description:"Path to the socket" complete:"file")");
}

// The settings of a command that prints one configuration document of the
// cluster: the target, and the document's format ("yaml" by default).
struct DocumentConfig {
  cmd::Target Target;
  std::string Format = "yaml";
};
CVX_REFLECT(DocumentConfig, "cmd.DocumentConfig") {
  r.Embed("Target", &DocumentConfig::Target);
  r.Field("Format", &DocumentConfig::Format,
          R"~(description:"The output format (json | yaml | toml)")~");
}

// The help page of a command that lists no subcommands: the plain template,
// with the command's flags.
cli::HelpPrinter PlainHelp();

// A command named `name` whose settings record `settings` (shared with the
// action, not null) is filled by `loaders`, then handed to `action`
// (callable as base::Result<>(const T&)). Its help page is PlainHelp.
template <class T, class Action>
std::unique_ptr<cli::Command> NewCommand(std::string name, std::string description,
                                         std::shared_ptr<T> settings, const cli::Loaders& loaders,
                                         Action action) {
  auto command = std::make_unique<cli::Command>();
  command->Name = std::move(name);
  command->Description = std::move(description);
  command->Resources = loaders;
  command->CustomHelpFunc = PlainHelp();
  command->SetConfiguration(settings);
  command->Run = [settings, action = std::move(action)](const cli::Args&) {
    return action(static_cast<const T&>(*settings));
  };
  return command;
}

// Adds `children` to `parent` in their order, and gives `parent` the help
// page of `help_template` listing them. Names of siblings never equal their
// parent's, which is what AddCommand refuses.
void AddListedChildren(cli::Command& parent, std::vector<std::unique_ptr<cli::Command>> children,
                       std::string_view help_template);

}  // namespace cmd
