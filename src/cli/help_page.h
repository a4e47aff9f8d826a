// Renders a help page from a template: the machinery both help printers
// share. The command's settings record is completed in place (Generate) so
// that every flag is listed with its default.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli {

// What a help page shows of a resource kind.
struct ResourceEntry {
  std::string Plural;
  std::string Singular;
  std::vector<std::string> ShortNames;
};

// The template of the default help page (templates/help_default.tmpl,
// embedded at build time).
extern const std::string_view kDefaultHelpTemplate;

// Renders `tmpl` (template name "flags") for `cmd` with the given command
// list and, when `resources` is not null, resource list, through the
// elastic-tab writer of help pages.
base::Result<> RenderHelp(std::ostream& out, const Command& cmd, std::string_view tmpl,
                          const std::vector<const Command*>& commands,
                          const std::vector<ResourceEntry>* resources);

}  // namespace cli
