// The registry of resource kinds behind `get`, `create` and `delete`.
//
// A resource kind names itself (singular, plural, short names) and builds the
// command of each verb it supports. Every call builds a fresh command with a
// fresh settings record, so the subcommands of one kind share nothing at run
// time. Kinds carry no data: the registry holds one instance of each, created
// on first use and alive for the whole process, in a fixed order that is the
// order of the help pages and of the verbs' subcommands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/help/help.h"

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
  virtual std::unique_ptr<cli::Command> Get(std::string name,
                                            const cli::Loaders& loaders) const = 0;
};

// A kind that `create` makes. Create returns a new command named `name`.
class CreatableResource : public virtual Resource {
 public:
  virtual std::unique_ptr<cli::Command> Create(std::string name,
                                               const cli::Loaders& loaders) const = 0;
};

// A kind that `delete` removes. Delete returns a new command named `name`.
class DeletableResource : public virtual Resource {
 public:
  virtual std::unique_ptr<cli::Command> Delete(std::string name,
                                               const cli::Loaders& loaders) const = 0;
};

// An ordered list of kinds. The kinds are not owned; they must outlive it.
// The filters keep the list's order.
class ResourceList {
 public:
  explicit ResourceList(std::vector<const Resource*> kinds) : kinds_(std::move(kinds)) {}

  std::vector<const GettableResource*> Gettable() const;
  std::vector<const CreatableResource*> Creatable() const;
  std::vector<const DeletableResource*> Deletable() const;

  auto begin() const { return kinds_.begin(); }
  auto end() const { return kinds_.end(); }
  std::size_t size() const { return kinds_.size(); }

 private:
  std::vector<const Resource*> kinds_;
};

// The registry: acme-certs, credentials, nodes, tls-certs, static-config,
// corvanix-provider-config, in that order.
const ResourceList& Resources();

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
