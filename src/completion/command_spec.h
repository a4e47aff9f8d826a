// What shell completion and the manual pages know of the command tree.
//
// Describe walks the same Command records the tool runs and flattens them
// into one CommandSpec per command that an operator can be offered: the root
// first, then every command below it in tree order (a command before its
// subcommands, siblings in the order they were added). Hidden commands and
// everything below them are left out.
//
// A command's flags come from its settings record exactly as its help page
// lists them (Generate, then the flag encoder), so a flag added to a record
// reaches completion and the manual pages with the next build. How a flag's
// value is completed follows from the flag itself:
//   - booleans and sections take no value;
//   - "cluster", and a flag described as "the name of the cluster", take a
//     cluster name, found when Tab is pressed;
//   - a flag whose field is annotated `complete:"file"`, a path on the
//     operator's machine, takes file names;
//   - a flag whose description ends with a choice list such as
//     "(json | yaml | toml)" takes one of those words;
//   - any other flag takes free text.
//
// The specs own their data; the tree is only read (Generate completes the
// settings records in place, as printing help does).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "reflect/reflect.h"

namespace completion {

// How a flag's value is completed; the texts are what the script templates
// compare against.
inline constexpr std::string_view kValueNone = "none";
inline constexpr std::string_view kValueText = "text";
inline constexpr std::string_view kValueFile = "file";
inline constexpr std::string_view kValueCluster = "cluster";
inline constexpr std::string_view kValueChoice = "choice";

struct FlagSpec {
  std::string Name;                  // without dashes: "format", "kubernetes.namespace"
  std::string Summary;               // the description's first line
  std::string Value;                 // one of the kValue texts
  std::vector<std::string> Choices;  // the words of a "choice" flag
};

struct SubcommandSpec {
  std::string Name;
  std::string Summary;
};

struct CommandSpec {
  std::string Path;  // the words below the root joined by spaces; "" for the root
  std::string Name;
  std::string Summary;
  std::vector<SubcommandSpec> Subcommands;  // offered ones only, in order
  std::vector<FlagSpec> Flags;              // sorted by name
};

// The specs of `root` and of every command below it that is not hidden.
// Fails when a settings record cannot be encoded into flags.
[[nodiscard]] base::Result<std::vector<CommandSpec>> Describe(const cli::Command& root);

// The words of a trailing "(a | b | c)" in a description; empty when there
// is no such list or one of its entries is not a single word.
std::vector<std::string> ChoicesOf(std::string_view description);

// The first line of a text.
std::string FirstLine(std::string_view text);

CVX_REFLECT(FlagSpec, "completion.FlagSpec") {
  r.Field("Name", &FlagSpec::Name);
  r.Field("Summary", &FlagSpec::Summary);
  r.Field("Value", &FlagSpec::Value);
  r.Field("Choices", &FlagSpec::Choices);
}

CVX_REFLECT(SubcommandSpec, "completion.SubcommandSpec") {
  r.Field("Name", &SubcommandSpec::Name);
  r.Field("Summary", &SubcommandSpec::Summary);
}

CVX_REFLECT(CommandSpec, "completion.CommandSpec") {
  r.Field("Path", &CommandSpec::Path);
  r.Field("Name", &CommandSpec::Name);
  r.Field("Summary", &CommandSpec::Summary);
  r.Field("Subcommands", &CommandSpec::Subcommands);
  r.Field("Flags", &CommandSpec::Flags);
}

}  // namespace completion
