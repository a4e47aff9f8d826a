// The two settings loaders of every command: flags first, then the
// CORVANIX_ environment variables when no argument follows the command.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace cli::loader {

// Fills the settings record from the command-line flags. Reports done when
// there were arguments and they decoded; with no argument it does nothing.
class Flag : public ResourceLoader {
 public:
  base::Result<bool> Load(const Args& args, Command& cmd) override;
};

// Fills the settings record from the variables of `environment` (NAME=VALUE
// entries) that start with the prefix and belong to the record.
class Env : public ResourceLoader {
 public:
  Env(std::string prefix, std::vector<std::string> environment)
      : prefix_(std::move(prefix)), environment_(std::move(environment)) {}
  base::Result<bool> Load(const Args& args, Command& cmd) override;

 private:
  std::string prefix_;
  std::vector<std::string> environment_;
};

// The tool's loader list: Flag, then Env with "CORVANIX_" over `environment`.
Loaders Default(std::vector<std::string> environment);

}  // namespace cli::loader
