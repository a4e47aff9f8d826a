#include "cli/loader/loader.h"

#include "config/env/env.h"
#include "config/flag/flag.h"
#include "gofmt/format.h"

namespace cli::loader {

base::Result<bool> Flag::Load(const Args& args, Command& cmd) {
  if (args.empty()) return false;
  if (auto r = config::flag::Decode(args, cmd.Configuration); !r) {
    return gofmt::Errorf("failed to decode configuration from flags: %v", r.error());
  }
  return true;
}

base::Result<bool> Env::Load(const Args&, Command& cmd) {
  auto vars = config::env::FindPrefixedEnvVars(environment_, prefix_, cmd.Configuration);
  if (vars.empty()) return false;
  if (auto r = config::env::Decode(vars, prefix_, cmd.Configuration); !r) {
    return gofmt::Errorf("failed to decode configuration from environment variables: %v ",
                         r.error());
  }
  return true;
}

Loaders Default(std::vector<std::string> environment) {
  return {std::make_shared<Flag>(), std::make_shared<Env>("CORVANIX_", std::move(environment))};
}

}  // namespace cli::loader
