// `get`, `create` and `delete`: one function over a table of verbs.
#include <string_view>

#include "cli/help/help.h"
#include "cmd/cvxctl/commands.h"
#include "cmd/cvxctl/resource/registry.h"
#include "cmd/resources.h"

namespace cvxctl::resource {
namespace {

// Builds the command of `verb` for a kind under `name`; null when the kind
// does not support the verb.
using Build = std::unique_ptr<cli::Command> (*)(const cmd::Resource& kind, std::string name,
                                                const cmd::Env& env);

template <class Kind,
          std::unique_ptr<cli::Command> (Kind::*Method)(std::string, const cmd::Env&) const>
std::unique_ptr<cli::Command> BuildWith(const cmd::Resource& kind, std::string name,
                                        const cmd::Env& env) {
  const auto* supporting = dynamic_cast<const Kind*>(&kind);
  if (supporting == nullptr) return nullptr;
  return (supporting->*Method)(std::move(name), env);
}

struct Verb {
  const char* name;
  const char* description;
  // The help page; it names the kinds by plural or singular, as `plural`.
  const std::string_view* help_template;
  bool plural;
  Build build;
};

// The order of the root command's list.
const Verb kGet = {"get", "Get resources", &cli::help::kResourcePluralTemplate, true,
                   BuildWith<cmd::GettableResource, &cmd::GettableResource::Get>};
const Verb kCreate = {"create", "Create resources", &cli::help::kResourceSingularTemplate, false,
                      BuildWith<cmd::CreatableResource, &cmd::CreatableResource::Create>};
const Verb kDelete = {"delete", "Delete resources", &cli::help::kResourceSingularTemplate, false,
                      BuildWith<cmd::DeletableResource, &cmd::DeletableResource::Delete>};

// One subcommand per name of each registered kind that supports the verb:
// its plural or singular name first, then its short names.
std::unique_ptr<cli::Command> NewVerbCmd(const Verb& verb, const cmd::Env& env) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = verb.name;
  cmd->Description = verb.description;
  cmd->Resources = env.loaders();
  std::vector<cli::help::ResourceEntry> entries;
  for (const cmd::Resource* kind : Registry()) {
    auto first = verb.build(*kind, verb.plural ? kind->Plural() : kind->Singular(), env);
    if (!first) continue;
    entries.push_back(cmd::HelpEntry(*kind));
    // Sibling names never equal the parent's, so AddCommand cannot fail.
    (void)cmd->AddCommand(std::move(first));
    for (const std::string& name : kind->ShortNames()) {
      (void)cmd->AddCommand(verb.build(*kind, name, env));
    }
  }
  cmd->CustomHelpFunc = cli::help::PrintHelp({}, std::move(entries), *verb.help_template);
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewGetCmd(const cmd::Env& env) {
  return NewVerbCmd(kGet, env);
}

std::unique_ptr<cli::Command> NewCreateCmd(const cmd::Env& env) {
  return NewVerbCmd(kCreate, env);
}

std::unique_ptr<cli::Command> NewDeleteCmd(const cmd::Env& env) {
  return NewVerbCmd(kDelete, env);
}

}  // namespace cvxctl::resource
