#include "completion/manpage.h"

#include <cctype>
#include <sstream>

#include "completion/command_spec.h"
#include "completion/render.h"
#include "config/flag/flag.h"
#include "config/generator/generator.h"

namespace completion {
namespace {

base::Result<std::string> HelpOf(const cli::Command& cmd) {
  std::ostringstream out;
  CVX_TRY(cmd.PrintHelp(out));
  return out.str();
}

// The words after the command's own name on its help page's "Usage:" line.
std::string UsageOf(const std::string& help, const std::string& name) {
  const std::string prefix = "Usage: " + name + " ";
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return "[flags]";
}

base::Result<std::vector<config::parser::Flat>> FlagEntries(const cli::Command& cmd) {
  if (!cmd.Configuration.IsValid()) return std::vector<config::parser::Flat>{};
  config::generator::Generate(cmd.Configuration);
  return config::flag::Encode(cmd.Configuration);
}

// Whether `b` is `a` under another name: a leaf with the same description
// and the same flags, defaults included.
base::Result<bool> SameCommand(const cli::Command& a, const cli::Command& b) {
  if (a.Description != b.Description || !a.subCommands().empty() || !b.subCommands().empty()) {
    return false;
  }
  CVX_ASSIGN(flags_a, FlagEntries(a));
  CVX_ASSIGN(flags_b, FlagEntries(b));
  return flags_a == flags_b;
}

// Adds a section for every command below `cmd`, in tree order.
base::Result<> AddSections(const cli::Command& cmd, const std::string& words,
                           std::vector<ManSection>& sections) {
  const auto& subs = cmd.subCommands();
  for (std::size_t i = 0; i < subs.size(); i++) {
    const cli::Command& sub = *subs[i];
    if (sub.Hidden) continue;
    const std::string sub_words = words + " " + sub.Name;
    ManSection section{.Heading = sub_words};
    CVX_ASSIGN(help, HelpOf(sub));
    section.Help = std::move(help);
    while (i + 1 < subs.size() && !subs[i + 1]->Hidden) {
      CVX_ASSIGN(same, SameCommand(sub, *subs[i + 1]));
      if (!same) break;
      section.Heading += ", " + subs[++i]->Name;
    }
    sections.push_back(std::move(section));
    CVX_TRY(AddSections(sub, sub_words, sections));
  }
  return {};
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

base::Result<std::vector<ManPage>> ManPages(const cli::Command& root, std::string_view tmpl,
                                            std::string_view version) {
  std::vector<const cli::Command*> top;
  for (const auto& sub : root.subCommands()) {
    if (!sub->Hidden) top.push_back(sub.get());
  }

  std::vector<ManPageData> pages;
  ManPageData root_page{.Name = root.Name, .Command = root.Name, .Root = true};
  for (const cli::Command* cmd : top) root_page.SeeAlso.push_back(root.Name + "-" + cmd->Name);
  pages.push_back(std::move(root_page));
  for (const cli::Command* cmd : top) {
    ManPageData page{.Name = root.Name + "-" + cmd->Name, .Command = root.Name + " " + cmd->Name};
    page.SeeAlso = {root.Name};
    CVX_TRY(AddSections(*cmd, page.Command, page.Sections));
    pages.push_back(std::move(page));
  }

  std::vector<ManPage> out;
  for (std::size_t i = 0; i < pages.size(); i++) {
    ManPageData& page = pages[i];
    const cli::Command& cmd = i == 0 ? root : *top[i - 1];
    CVX_ASSIGN(help, HelpOf(cmd));
    page.Title = Upper(page.Name);
    page.Summary = FirstLine(cmd.Description);
    page.Usage = UsageOf(help, cmd.Name);
    page.Version = std::string(version);
    page.Help = std::move(help);
    CVX_ASSIGN(text, Render(page.Name, tmpl, reflect::ValueOf(page)));
    out.push_back({page.Name + ".1", std::move(text)});
  }
  return out;
}

}  // namespace completion
