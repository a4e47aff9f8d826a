/*
 * Dispatches an argument vector down a command tree: ExecuteCommand picks the command from the
 * words after the program path, RunCommand checks the words, answers help and runs the settings
 * loaders before the action, and Wrap names the command once, since recursive steps return their
 * result unwrapped.
 */
#include "cli/command.h"

#include <ostream>

#include "gofmt/format.h"

namespace cli {
namespace {

bool IsFlag(const std::string& arg) {
  return !arg.empty() && arg[0] == '-';
}

bool IsHelp(const Args& args) {
  for (const auto& a : args) {
    if (a == "--help" || a == "-help" || a == "-h") return true;
  }
  return false;
}

bool Contains(const Command& cmd, const std::string& name) {
  for (const auto& sub : cmd.subCommands()) {
    if (sub->Name == name) return true;
  }
  return false;
}

// The last element of a path, trailing slashes ignored: "." for "", "/" for "/".
std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return ".";
  auto slash = path.rfind('/');
  // A path with no slash is returned whole and a lone / stays /; otherwise /usr/bin/tool gives
  // tool.
  if (slash == std::string::npos || path.size() == 1) return path;
  return path.substr(slash + 1);
}

Args Tail(const Args& args, std::size_t from) {
  if (from >= args.size()) return {};
  return Args(args.begin() + static_cast<std::ptrdiff_t>(from), args.end());
}

base::Result<> RunCommand(Command& cmd, const Args& args, std::ostream& out) {
  // This check comes before help, so in tool get nodes extra -h the stray word extra is reported,
  // not the help request.
  if (!args.empty() && !IsFlag(args[0]) && !cmd.AllowArg) {
    (void)cmd.PrintHelp(out);
    return gofmt::Errorf("command not found: %s", args[0]);
  }
  if (IsHelp(args)) return cmd.PrintHelp(out);
  if (!cmd.Run) {
    (void)cmd.PrintHelp(out);
    return gofmt::Errorf("command %s is not runnable", cmd.Name);
  }
  if (!cmd.Configuration.IsValid()) return cmd.Run(args);
  bool done = false;
  // Loaders run in order; after one reports done each later one gets Skipped instead of Load, and
  // the first failing Load ends the run before the action.
  for (const auto& loader : cmd.Resources) {
    if (done) {
      loader->Skipped(args, cmd);
      continue;
    }
    auto loaded = loader->Load(args, cmd);
    if (!loaded) return loaded.error();
    done = *loaded;
  }
  return cmd.Run(args);
}

base::Result<> Wrap(base::Result<> r, const std::string& name) {
  if (r) return r;
  return gofmt::Errorf("command %s error: %w", name, r.error());
}

base::Result<> ExecuteCommand(Command& cmd, const Args& args, bool root, std::ostream& out) {
  // Only the program path: the command runs with no words, and the error names the path as given,
  // not its base name.
  if (args.size() == 1) return Wrap(RunCommand(cmd, {}, out), args[0]);
  if (root && cmd.Name != args[1] && !Contains(cmd, args[1])) {
    return Wrap(RunCommand(cmd, Tail(args, 1), out), BaseName(args[0]));
  }
  // In tool get nodes --x 1, nodes receives get nodes --x 1, matches its own name and runs with
  // --x 1.
  if (args[1] == cmd.Name && (args.size() < 3 || !Contains(cmd, args[2]))) {
    return Wrap(RunCommand(cmd, Tail(args, 2), out), cmd.Name);
  }
  if (cmd.subCommands().empty()) return Wrap(RunCommand(cmd, Tail(args, 1), out), cmd.Name);
  // Children are tried in order against the second and then the third word, so an earlier child
  // named by the third word wins: tool get apply runs apply.
  for (const auto& sub : cmd.subCommands()) {
    if (sub->Name == args[1]) return ExecuteCommand(*sub, args, false, out);
    if (args.size() > 2 && sub->Name == args[2])
      return ExecuteCommand(*sub, Tail(args, 1), false, out);
  }
  return gofmt::Errorf("command not found: %v", args);
}

}  // namespace

base::Result<> Command::AddCommand(std::unique_ptr<Command> child) {
  if (!child) return {};
  // Only the parent's name is refused; siblings may share a name, and dispatch then reaches the
  // first.
  if (child->Name == Name) {
    return gofmt::Errorf("child command cannot have the same name as their parent: %s",
                         child->Name);
  }
  sub_commands_.push_back(std::move(child));
  return {};
}

base::Result<> Command::PrintHelp(std::ostream& out) const {
  if (CustomHelpFunc) return CustomHelpFunc(out, *this);
  return cli::PrintHelp(out, *this);
}

base::Result<> Execute(Command& root, const Args& argv, std::ostream& out) {
  if (argv.empty()) return ExecuteCommand(root, {""}, true, out);
  return ExecuteCommand(root, argv, true, out);
}

}  // namespace cli
