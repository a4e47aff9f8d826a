/*
 * Builds roff manual pages by filling ManPageData records and rendering each through one template.
 * ManPages makes a page for the root and for each visible top-level command, and AddSections adds
 * a section for every visible command below one, merging neighbouring leaves that SameCommand
 * finds identical. A page's usage comes from the command's printed help, its flags from the
 * encoded settings record, and its examples from a text that ParseExamples must accept.
 * SandboxPage splits a plain usage text into the synopsis and the remaining help.
 */
#include "completion/manpage.h"

#include <cctype>
#include <sstream>

#include "gofmt/format.h"

#include "cli/loader/loader.h"
#include "completion/command_spec.h"
#include "completion/render.h"
#include "config/env/env.h"
#include "config/flag/flag.h"
#include "config/generator/generator.h"

namespace completion {
namespace {

// Captures the help in a string so UsageOf can scan it, and passes on any error from PrintHelp.
base::Result<std::string> HelpOf(const cli::Command& cmd) {
  std::ostringstream out;
  CVX_TRY(cmd.PrintHelp(out));
  return out.str();
}

// The words after the command's own name on its help page's "Usage:" line.
std::string UsageOf(const std::string& help, const std::string& name) {
  // The trailing space keeps a longer name that starts with `name` from matching; if no line
  // matches, the usage falls back to "[flags]".
  const std::string prefix = "Usage: " + name + " ";
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return "[flags]";
}

base::Result<std::vector<config::parser::Flat>> FlagEntries(const cli::Command& cmd) {
  // A command without a valid settings record has no flags: the result is an empty list, not an
  // error.
  if (!cmd.Configuration.IsValid()) return std::vector<config::parser::Flat>{};
  // The record is completed in place before encoding, so the defaults listed are the ones the help
  // pages show.
  config::generator::Generate(cmd.Configuration);
  return config::flag::Encode(cmd.Configuration);
}

base::Result<std::vector<ManFlag>> ManFlags(const cli::Command& cmd) {
  CVX_ASSIGN(entries, FlagEntries(cmd));
  std::vector<ManFlag> flags;
  for (const config::parser::Flat& entry : entries) {
    // Per the header's example, "--kubernetes.namespace" pairs with
    // "CORVANIX_KUBERNETES_NAMESPACE".
    flags.push_back({.Name = "--" + entry.Name,
                     .Env = config::env::VariableName(cli::loader::kEnvPrefix, entry.Name),
                     .Description = entry.Description,
                     .Default = entry.Default});
  }
  return flags;
}

// Whether `b` is `a` under another name: a leaf with the same description
// and the same flags, defaults included.
base::Result<bool> SameCommand(const cli::Command& a, const cli::Command& b) {
  // Only two leaves can match, and the description is compared first so that unequal commands are
  // not encoded.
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
    ManSection section{.Heading = sub_words, .Description = sub.Description};
    CVX_ASSIGN(flags, ManFlags(sub));
    section.Flags = std::move(flags);
    // Only the siblings right after `sub` are merged, and a hidden one ends the run. For subs
    // [pods, po, svc], where po equals pods, the heading becomes "... pods, po" and `i` moves past
    // po, so po gets no section of its own.
    while (i + 1 < subs.size() && !subs[i + 1]->Hidden) {
      CVX_ASSIGN(same, SameCommand(sub, *subs[i + 1]));
      if (!same) break;
      section.Heading += ", " + subs[++i]->Name;
    }
    sections.push_back(std::move(section));
    // Recursing after the push puts a command's section before its descendants'; merged commands
    // are leaves, so skipping them drops no sections.
    CVX_TRY(AddSections(sub, sub_words, sections));
  }
  return {};
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The lines of `text`, without their line feeds.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

base::Result<std::vector<ManExample>> ParseExamples(std::string_view name, std::string_view text) {
  std::vector<ManExample> examples;
  bool in_block = false;
  for (const std::string& line : Lines(text)) {
    // A blank or whitespace-only line ends the current block.
    if (line.find_first_not_of(" \t") == std::string::npos) {
      in_block = false;
      continue;
    }
    // The first non-blank line after a blank line, or at the start, opens a new example.
    if (!in_block) examples.emplace_back();
    in_block = true;
    ManExample& example = examples.back();
    if (line.starts_with("#")) {
      if (!example.Commands.empty()) {
        return gofmt::Errorf("examples of %s: a comment after the command lines: %q", name, line);
      }
      // Strips "# " or a bare "#"; successive comment lines are joined with one space.
      std::string words = line.substr(line.starts_with("# ") ? 2 : 1);
      example.Text += example.Text.empty() ? words : " " + words;
    } else {
      example.Commands.push_back(line);
    }
  }
  // An empty or all-blank text yields no example and fails here.
  if (examples.empty()) return gofmt::Errorf("examples of %s: no example", name);
  for (const ManExample& example : examples) {
    if (example.Commands.empty()) {
      return gofmt::Errorf("examples of %s: no command line after %q", name, example.Text);
    }
  }
  return examples;
}

base::Result<std::vector<ManPage>> ManPages(const cli::Command& root, std::string_view tmpl,
                                            std::string_view version,
                                            const std::map<std::string, std::string>& examples) {
  std::vector<const cli::Command*> top;
  for (const auto& sub : root.subCommands()) {
    if (!sub->Hidden) top.push_back(sub.get());
  }

  std::vector<ManPageData> pages;
  // The root page gets no sections, only its own flags, and it points to every top-level page.
  ManPageData root_page{.Name = root.Name, .Command = root.Name, .Root = true, .Tool = true};
  for (const cli::Command* cmd : top) root_page.SeeAlso.push_back(root.Name + "-" + cmd->Name);
  pages.push_back(std::move(root_page));
  for (const cli::Command* cmd : top) {
    ManPageData page{
        .Name = root.Name + "-" + cmd->Name, .Command = root.Name + " " + cmd->Name, .Tool = true};
    page.SeeAlso = {root.Name};
    CVX_TRY(AddSections(*cmd, page.Command, page.Sections));
    pages.push_back(std::move(page));
  }

  std::vector<ManPage> out;
  for (std::size_t i = 0; i < pages.size(); i++) {
    ManPageData& page = pages[i];
    // pages[0] is the root and pages[i] was built from top[i - 1], which the two loops above
    // guarantee.
    const cli::Command& cmd = i == 0 ? root : *top[i - 1];
    CVX_ASSIGN(help, HelpOf(cmd));
    page.Title = Upper(page.Name);
    page.Summary = FirstLine(cmd.Description);
    page.Usage = UsageOf(help, cmd.Name);
    page.Version = std::string(version);
    page.Description = cmd.Description;
    CVX_ASSIGN(flags, ManFlags(cmd));
    page.Flags = std::move(flags);
    // Examples are looked up by the command's own name, so the root's text is keyed by root.Name,
    // such as "cvxctl".
    auto text = examples.find(cmd.Name);
    if (text == examples.end()) return gofmt::Errorf("no examples for %s", page.Command);
    CVX_ASSIGN(parsed, ParseExamples(page.Command, text->second));
    page.Examples = std::move(parsed);
    CVX_ASSIGN(rendered, Render(page.Name, tmpl, reflect::ValueOf(page)));
    out.push_back({page.Name + ".1", std::move(rendered)});
  }
  return out;
}

base::Result<ManPage> SandboxPage(std::string_view usage, std::string_view tmpl,
                                  std::string_view version, std::string_view examples) {
  const std::string name = "cvxctl-sandbox";
  ManPageData page{.Title = Upper(name),
                   .Name = name,
                   .Summary = "local controller serving the Corvanix control API",
                   .Command = name,
                   .Version = std::string(version),
                   .SeeAlso = {"cvxctl", "cvxctl-setup"}};
  // The synopsis: the "Usage:" line and the indented lines that continue
  // it; the description is the rest.
  const std::string prefix = "Usage: " + name + " ";
  // kBefore skips the lines up to the "Usage:" line, kUsage collects its indented continuation
  // lines, and kAfter collects everything after them.
  enum { kBefore, kUsage, kAfter } at = kBefore;
  std::string rest;
  for (const std::string& line : Lines(usage)) {
    if (at == kBefore && line.starts_with(prefix)) {
      page.Usage = line.substr(prefix.size());
      at = kUsage;
    } else if (at == kUsage && line.starts_with(" ")) {
      // A continuation line loses its leading spaces and is joined to the synopsis with a single
      // space.
      page.Usage += " " + line.substr(line.find_first_not_of(' '));
    } else if (at != kBefore) {
      at = kAfter;
      // Blank lines directly after the synopsis are dropped, while later blank lines are kept.
      if (!rest.empty() || !line.empty()) rest += line + "\n";
    }
  }
  if (page.Usage.empty()) return gofmt::Errorf("no %q line in the usage text", "Usage: " + name);
  while (rest.ends_with('\n')) rest.pop_back();
  // The loop above has already removed the trailing line feeds, so the help ends on text.
  page.Help = std::move(rest);
  CVX_ASSIGN(parsed, ParseExamples(name, examples));
  page.Examples = std::move(parsed);
  CVX_ASSIGN(rendered, Render(name, tmpl, reflect::ValueOf(page)));
  return ManPage{name + ".1", std::move(rendered)};
}

}  // namespace completion
