// The command tree and its dispatcher.
//
// A Command is a plain record: a name, a description, an optional settings
// record (filled by its loaders before its action runs), an action and an
// optional help printer. Execute walks the process arguments down the tree,
// answers help requests, loads the selected command's settings and runs its
// action. Errors come back as values; Execute adds "command %s error: %w"
// once, around the error of the command that ran.
//
// A tree is built once, before Execute, and is not changed afterwards. It owns
// its subcommands. Nothing here is shared between threads.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "reflect/reflect.h"

namespace cli {

struct Command;
using Args = std::vector<std::string>;

// A source of settings: fills the command's Configuration from the
// arguments, the environment or elsewhere. `done` stops the loaders after it.
class ResourceLoader {
 public:
  virtual ~ResourceLoader() = default;
  virtual base::Result<bool> Load(const Args& args, Command& cmd) = 0;
  // Called in place of Load when an earlier loader reported done: a source
  // that is then ignored may say so. Nothing by default.
  virtual void Skipped(const Args& /*args*/, const Command& /*cmd*/) {}
};
using Loaders = std::vector<std::shared_ptr<ResourceLoader>>;

// Writes a help page for the command.
using HelpPrinter = std::function<base::Result<>(std::ostream& out, const Command& cmd)>;
// A command's action: takes the words after the command's words.
using Action = std::function<base::Result<>(const Args& args)>;

struct Command {
  std::string Name;
  std::string Description;
  // View of the settings record, invalid when the command has none. The
  // record is owned by `configuration_owner`, shared with the action.
  reflect::Value Configuration;
  std::shared_ptr<void> configuration_owner;
  Loaders Resources;
  Action Run;
  HelpPrinter CustomHelpFunc;
  bool Hidden = false;
  bool AllowArg = false;

  // Gives the command its settings record, shared with the action.
  template <class T>
  void SetConfiguration(std::shared_ptr<T> record) {
    Configuration = reflect::ValueOf(*record);
    configuration_owner = std::move(record);
  }

  // Adds a child; fails with "child command cannot have the same name as
  // their parent: %s". Null children are ignored.
  base::Result<> AddCommand(std::unique_ptr<Command> child);

  // Prints the command's help: CustomHelpFunc when set, else the default page.
  base::Result<> PrintHelp(std::ostream& out) const;

  const std::vector<std::unique_ptr<Command>>& subCommands() const { return sub_commands_; }

 private:
  std::vector<std::unique_ptr<Command>> sub_commands_;
};

// The framework's default help printer.
base::Result<> PrintHelp(std::ostream& out, const Command& cmd);

// Runs the tree on the whole argument vector (element 0 is the program path
// as invoked). Help and errors of `run` print their pages on `out`.
base::Result<> Execute(Command& root, const Args& argv, std::ostream& out);

}  // namespace cli
