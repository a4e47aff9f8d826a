#include "cmd/command_parts.h"

#include "cli/help/help.h"
#include "gofmt/format.h"

namespace cmd {

cli::HelpPrinter PlainHelp() {
  return cli::help::PrintHelp({}, {}, cli::help::kPlainTemplate);
}

base::Result<> NotBuiltYet(const cli::Args&) {
  return gofmt::Errorf("command not built yet");
}

}  // namespace cmd
