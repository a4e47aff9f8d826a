// The resource kinds behind `get`, `create` and `delete`.
//
// A resource kind names itself (singular, plural, short names) and builds the
// command of each verb it supports. Every call builds a fresh command with a
// fresh settings record, so the subcommands of one kind share nothing at run
// time. Kinds carry no data; the tool's registry of kinds lives with the
// kinds (cmd/cvxctl/resource/registry.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/help/help.h"
#include "cmd/env.h"

namespace cmd {

class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string Plural() const = 0;
  virtual std::vector<std::string> ShortNames() const = 0;
  virtual std::string Singular() const = 0;
};

// A kind that `get` lists. Get returns a new command named `name`.
class GettableResource : public virtual Resource {
 public:
  virtual std::unique_ptr<cli::Command> Get(std::string name, const Env& env) const = 0;
};

// A kind that `create` makes. Create returns a new command named `name`.
class CreatableResource : public virtual Resource {
 public:
  virtual std::unique_ptr<cli::Command> Create(std::string name, const Env& env) const = 0;
};

// A kind that `delete` removes. Delete returns a new command named `name`.
class DeletableResource : public virtual Resource {
 public:
  virtual std::unique_ptr<cli::Command> Delete(std::string name, const Env& env) const = 0;
};

// An ordered list of kinds. The kinds are not owned; they must outlive it.
using ResourceList = std::vector<const Resource*>;

// What a help page shows of a kind.
cli::help::ResourceEntry HelpEntry(const Resource& kind);

// The help entries of a list of kinds (the registry or one of its filters).
template <class Kinds>
std::vector<cli::help::ResourceEntry> HelpEntries(const Kinds& kinds) {
  std::vector<cli::help::ResourceEntry> entries;
  for (const auto* kind : kinds) entries.push_back(HelpEntry(*kind));
  return entries;
}

}  // namespace cmd
