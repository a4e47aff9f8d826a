/*
 * Builds the data of a help page (the command's view, its flag rows, its subcommands and,
 * optionally, resource kinds) into a dictionary, renders the template over it and writes the
 * result through a tab-aligning writer.
 */
#include "cli/help_page.h"

#include "config/flag/flag.h"
#include "config/generator/generator.h"
#include "tabwriter/tabwriter.h"
#include "template/lib/library.h"
#include "template/template.h"

namespace cli {
namespace {

// What the templates read of a command.
struct CommandView {
  std::string Name;
  std::string Description;
  bool Hidden = false;
};
CVX_REFLECT(CommandView, "cli.Command") {
  r.Field("Name", &CommandView::Name);
  r.Field("Description", &CommandView::Description);
  r.Field("Hidden", &CommandView::Hidden);
}

// Only name, description and hidden flag are copied; the template sees nothing else of a command.
CommandView ViewOf(const Command& c) {
  return CommandView{c.Name, c.Description, c.Hidden};
}

}  // namespace

CVX_REFLECT(ResourceEntry, "cli.Resource") {
  r.Field("Plural", &ResourceEntry::Plural);
  r.Field("Singular", &ResourceEntry::Singular);
  r.Field("ShortNames", &ResourceEntry::ShortNames);
}

}  // namespace cli

namespace config::parser {
CVX_REFLECT(Flat, "parser.Flat") {
  r.Field("Name", &Flat::Name);
  r.Field("Description", &Flat::Description);
  r.Field("Default", &Flat::Default);
}
}  // namespace config::parser

namespace cli {

base::Result<> RenderHelp(std::ostream& out, const Command& cmd, std::string_view text,
                          const std::vector<const Command*>& commands,
                          const std::vector<ResourceEntry>* resources) {
  std::vector<config::parser::Flat> flags;
  // A command without settings gets an empty flag list.
  if (cmd.Configuration.IsValid()) {
    // Completed on a copy: the command's own settings stay as loaded.
    const reflect::Any completed(cmd.Configuration);
    config::generator::Generate(completed.value());
    CVX_ASSIGN(encoded, config::flag::Encode(completed.value()));
    flags = std::move(encoded);
  }
  std::vector<CommandView> subs;
  for (const Command* c : commands) subs.push_back(ViewOf(*c));

  reflect::Dict data;
  data["Cmd"] = reflect::Any::Of(ViewOf(cmd));
  data["Flags"] = reflect::Any::Of(std::move(flags));
  data["SubCommands"] = reflect::Any::Of(std::move(subs));
  // The key is set only when a list is given; the default page passes null.
  if (resources) data["Resources"] = reflect::Any::Of(*resources);

  tmpl::Template page("flags");
  page.Funcs(tmpl::lib::DefaultFuncs());
  CVX_TRY(page.Parse(text));
  // The writer holds cells to align columns, so the page is complete only after Flush, whose
  // result is returned.
  tabwriter::Writer writer(out, tabwriter::HelpSettings());
  CVX_TRY(page.Execute(writer.stream(), reflect::ValueOf(data)));
  return writer.Flush();
}

// The framework's default page, for commands without a printer of their own.
base::Result<> PrintHelp(std::ostream& out, const Command& cmd) {
  std::vector<const Command*> subs;
  for (const auto& c : cmd.subCommands()) subs.push_back(c.get());
  // The command's own children are listed, with no resource kinds.
  return RenderHelp(out, cmd, kDefaultHelpTemplate, subs, nullptr);
}

}  // namespace cli
