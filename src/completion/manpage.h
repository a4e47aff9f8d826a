// Manual pages generated from the command tree the tool runs: one page for
// the root command ("cvxctl.1") and one per top-level command that is not
// hidden ("cvxctl-NAME.1"). A page describes its command and then every
// command below it (commands that only differ by name, such as a resource's
// short names, share one entry): the description, and each flag with the
// environment variable that sets it instead and its default, as the help
// pages list them. Hidden commands are left out. Each page shows the
// examples of its top-level command, from a text kept beside the templates
// (ParseExamples), and fails without one, so a new command is documented
// with its first page.
//
// The page of cvxctl-sandbox, which is no command of the tree, quotes its
// usage text (SandboxPage).
//
// The tree is only read (listing the flags completes the settings records
// in place, as `--help` does).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "reflect/reflect.h"

namespace completion {

// A flag as the help pages list it.
struct ManFlag {
  std::string Name;         // "--kubernetes.namespace"
  std::string Env;          // "CORVANIX_KUBERNETES_NAMESPACE"
  std::string Description;  // its description
  std::string Default;      // its default as text; empty for none
};

// One example: what it does, and the command lines that do it.
struct ManExample {
  std::string Text;
  std::vector<std::string> Commands;
};

struct ManSection {
  std::string Heading;      // the command's words, its other names after commas
  std::string Description;  // its whole description
  std::vector<ManFlag> Flags;
};

// What the manual page template reads.
struct ManPageData {
  std::string Title;        // "CVXCTL-GET"
  std::string Name;         // "cvxctl-get"
  std::string Summary;      // the first line of the command's description
  std::string Command;      // "cvxctl get"
  std::string Usage;        // what follows the command's name on its "Usage:" line
  std::string Version;      // the build's version
  std::string Description;  // the command's whole description
  std::vector<ManFlag> Flags;
  std::vector<ManSection> Sections;  // the commands below it
  std::vector<ManExample> Examples;
  bool Root = false;
  bool Tool = false;                 // a page of cvxctl rather than of cvxctl-sandbox
  std::string Help;                  // cvxctl-sandbox: its usage text after the synopsis
  std::vector<std::string> SeeAlso;  // names of the related pages
};

CVX_REFLECT(ManFlag, "completion.ManFlag") {
  r.Field("Name", &ManFlag::Name);
  r.Field("Env", &ManFlag::Env);
  r.Field("Description", &ManFlag::Description);
  r.Field("Default", &ManFlag::Default);
}

CVX_REFLECT(ManExample, "completion.ManExample") {
  r.Field("Text", &ManExample::Text);
  r.Field("Commands", &ManExample::Commands);
}

CVX_REFLECT(ManSection, "completion.ManSection") {
  r.Field("Heading", &ManSection::Heading);
  r.Field("Description", &ManSection::Description);
  r.Field("Flags", &ManSection::Flags);
}

CVX_REFLECT(ManPageData, "completion.ManPageData") {
  r.Field("Title", &ManPageData::Title);
  r.Field("Name", &ManPageData::Name);
  r.Field("Summary", &ManPageData::Summary);
  r.Field("Command", &ManPageData::Command);
  r.Field("Usage", &ManPageData::Usage);
  r.Field("Version", &ManPageData::Version);
  r.Field("Description", &ManPageData::Description);
  r.Field("Flags", &ManPageData::Flags);
  r.Field("Sections", &ManPageData::Sections);
  r.Field("Examples", &ManPageData::Examples);
  r.Field("Root", &ManPageData::Root);
  r.Field("Tool", &ManPageData::Tool);
  r.Field("Help", &ManPageData::Help);
  r.Field("SeeAlso", &ManPageData::SeeAlso);
}

struct ManPage {
  std::string FileName;  // "cvxctl-get.1"
  std::string Text;      // roff
};

// The examples of an examples text: blocks separated by empty lines, each
// made of comment lines ("# " and the explanation) followed by command
// lines. Fails with "examples of %s: %s" (`name`, what is wrong) for a
// block without a command or with a comment after a command, and for a
// text without any block.
[[nodiscard]] base::Result<std::vector<ManExample>> ParseExamples(std::string_view name,
                                                                  std::string_view text);

// The pages of the tree under `root`, the root's first, rendered with the
// template `tmpl`. `examples` gives the examples text of each page by its
// command's name (the root's name for the root page). Fails with "no
// examples for %s" for an offered top-level command without examples, or
// with the first error of a help printer, a flag encoder or the template.
[[nodiscard]] base::Result<std::vector<ManPage>> ManPages(
    const cli::Command& root, std::string_view tmpl, std::string_view version,
    const std::map<std::string, std::string>& examples);

// The page of cvxctl-sandbox ("cvxctl-sandbox.1"), from its usage text (as
// `cvxctl-sandbox --help` prints it: a "Usage: cvxctl-sandbox ..." line, its
// continuation lines, then the description and the flags) and its examples
// text, rendered with `tmpl`.
[[nodiscard]] base::Result<ManPage> SandboxPage(std::string_view usage, std::string_view tmpl,
                                                std::string_view version,
                                                std::string_view examples);

}  // namespace completion
