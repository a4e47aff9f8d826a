/*
 * Flattens a command tree into completion specs depth first. Walk records a command's offered
 * subcommands and flags, appends its spec, then recurses into each non-hidden child, so a parent
 * always precedes its children. FlagsOf completes the settings record with Generate before
 * encoding it into flat entries, then lets ValueOf pick each flag's kind. ValueOf's checks run in
 * a fixed order, so a boolean or pointer flag takes no value whatever its name or description
 * says.
 */
#include "completion/command_spec.h"

#include <cctype>

#include "config/flag/flag.h"
#include "config/flag/flag_types.h"
#include "config/generator/generator.h"

namespace completion {
namespace {

constexpr std::string_view kClusterFlag = "cluster";

// Whether the flag takes the name of a cluster profile: `--cluster`, or a
// flag described as that name (`cluster use --name`).
bool IsClusterFlag(const config::parser::Flat& flag) {
  // Besides an exact name match, the lowercased first line of the description must start with one
  // of two phrases; "Name of the cluster" and "The name of the cluster to use" both match.
  if (flag.Name == kClusterFlag) return true;
  std::string lower = FirstLine(flag.Description);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.starts_with("name of the cluster") || lower.starts_with("the name of the cluster");
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string ValueOf(const config::parser::Flat& flag, const config::flag::FlagTypes& types,
                    const std::vector<std::string>& choices) {
  const auto kind = config::flag::GetFlagType(types, flag.Name);
  if (kind == reflect::Kind::kBool || kind == reflect::Kind::kPtr) return std::string(kValueNone);
  if (IsClusterFlag(flag)) return std::string(kValueCluster);
  if (flag.Complete == kValueFile) return std::string(kValueFile);
  if (!choices.empty()) return std::string(kValueChoice);
  return std::string(kValueText);
}

base::Result<std::vector<FlagSpec>> FlagsOf(const cli::Command& cmd) {
  std::vector<FlagSpec> flags;
  // A command without a valid settings record, such as a root that only groups subcommands, has no
  // flags and still succeeds.
  if (!cmd.Configuration.IsValid()) return flags;
  config::generator::Generate(cmd.Configuration);
  CVX_ASSIGN(entries, config::flag::Encode(cmd.Configuration));
  const config::flag::FlagTypes types = config::flag::GetFlagTypes(cmd.Configuration);
  for (const config::parser::Flat& entry : entries) {
    FlagSpec flag{.Name = entry.Name, .Summary = FirstLine(entry.Description)};
    flag.Choices = ChoicesOf(entry.Description);
    flag.Value = ValueOf(entry, types, flag.Choices);
    // Choices are parsed for every flag but kept only on a choice flag, so a file or cluster flag
    // whose description ends in a list carries none.
    if (flag.Value != kValueChoice) flag.Choices.clear();
    flags.push_back(std::move(flag));
  }
  return flags;
}

base::Result<> Walk(const cli::Command& cmd, const std::string& path,
                    std::vector<CommandSpec>& specs) {
  CommandSpec spec{.Path = path, .Name = cmd.Name, .Summary = FirstLine(cmd.Description)};
  for (const auto& sub : cmd.subCommands()) {
    if (!sub->Hidden) spec.Subcommands.push_back({sub->Name, FirstLine(sub->Description)});
  }
  CVX_ASSIGN(flags, FlagsOf(cmd));
  spec.Flags = std::move(flags);
  specs.push_back(std::move(spec));
  for (const auto& sub : cmd.subCommands()) {
    if (sub->Hidden) continue;
    // The root's path is empty, so its children get their bare name and deeper commands a
    // space-joined path such as "get nodes".
    CVX_TRY(Walk(*sub, path.empty() ? sub->Name : path + " " + sub->Name, specs));
  }
  return {};
}

}  // namespace

std::string FirstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

std::vector<std::string> ChoicesOf(std::string_view description) {
  description = Trim(description);
  if (!description.ends_with(')')) return {};
  const std::size_t open = description.rfind('(');
  if (open == std::string_view::npos) return {};
  // Drops the '(' and the final ')': for "Format (a|b)", open is 7 and the size is 12, giving
  // substr(8, 3) = "a|b".
  std::string_view list = description.substr(open + 1, description.size() - open - 2);
  if (list.find('|') == std::string_view::npos) return {};
  std::vector<std::string> words;
  for (;;) {
    const std::size_t bar = list.find('|');
    const std::string_view word = Trim(list.substr(0, bar));
    // One empty or multi-word entry rejects the whole list, so "Pick (one | )" yields no choices
    // at all.
    if (word.empty() || word.find_first_of(" \t()") != std::string_view::npos) return {};
    words.emplace_back(word);
    if (bar == std::string_view::npos) break;
    list.remove_prefix(bar + 1);
  }
  return words;
}

base::Result<std::vector<CommandSpec>> Describe(const cli::Command& root) {
  std::vector<CommandSpec> specs;
  CVX_TRY(Walk(root, "", specs));
  return specs;
}

}  // namespace completion
