// The two settings loaders of every command: flags first, then the
// CORVANIX_ environment variables when no argument follows the command.
//
// Both keep their rules (flag parsing stops at the first word that is not a
// flag; the environment is read only when no argument is given) and say on
// the warning stream, one line each, when those rules drop what the
// operator most likely meant: flags after a stray word, or variables of the
// command's settings beside flags. Warnings change neither the settings nor
// the outcome.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli::loader {

// Fills the settings record from the command-line flags. Reports done when
// there were arguments and they decoded; with no argument it does nothing.
// When the words left unread include one that looks like a flag, it writes
// one warning line to `warnings` (when given) naming the first unread word.
class Flag : public ResourceLoader {
 public:
  explicit Flag(std::ostream* warnings = nullptr) : warnings_(warnings) {}
  base::Result<bool> Load(const Args& args, Command& cmd) override;

 private:
  std::ostream* warnings_;
};

// Fills the settings record from the variables of `environment` (NAME=VALUE
// entries) that start with the prefix and belong to the record. When it is
// skipped because flags were given while such variables are set, it writes
// one warning line to `warnings` (when given) naming them.
class Env : public ResourceLoader {
 public:
  Env(std::string prefix, std::vector<std::string> environment, std::ostream* warnings = nullptr)
      : prefix_(std::move(prefix)), environment_(std::move(environment)), warnings_(warnings) {}
  base::Result<bool> Load(const Args& args, Command& cmd) override;
  void Skipped(const Args& args, const Command& cmd) override;

 private:
  std::string prefix_;
  std::vector<std::string> environment_;
  std::ostream* warnings_;
};

// The prefix of the tool's environment variables (config/env names them).
inline constexpr std::string_view kEnvPrefix = "CORVANIX_";

// The tool's loader list: Flag, then Env with kEnvPrefix over `environment`,
// both warning on `warnings` (when given).
Loaders Default(std::vector<std::string> environment, std::ostream* warnings = nullptr);

}  // namespace cli::loader
