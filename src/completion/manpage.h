// Manual pages generated from the help pages the tool prints: one page for
// the root command ("cvxctl.1") and one per top-level command that is not
// hidden ("cvxctl-NAME.1"). Each page quotes its command's help page, and a
// top-level command's page adds the help page of every command below it
// (commands that only differ by name, such as a resource's short names, share
// one entry). Hidden commands are left out.
//
// The tree is only read (printing help completes the settings records in
// place, as `--help` does).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "reflect/reflect.h"

namespace completion {

struct ManSection {
  std::string Heading;  // the command's words, its other names after commas
  std::string Help;     // its help page
};

// What the manual page template reads.
struct ManPageData {
  std::string Title;    // "CVXCTL-GET"
  std::string Name;     // "cvxctl-get"
  std::string Summary;  // the first line of the command's description
  std::string Command;  // "cvxctl get"
  std::string Usage;    // what follows the command's name on its "Usage:" line
  std::string Version;
  std::string Help;  // the command's help page
  std::vector<ManSection> Sections;
  bool Root = false;
  std::vector<std::string> SeeAlso;  // names of the related pages
};

CVX_REFLECT(ManSection, "completion.ManSection") {
  r.Field("Heading", &ManSection::Heading);
  r.Field("Help", &ManSection::Help);
}

CVX_REFLECT(ManPageData, "completion.ManPageData") {
  r.Field("Title", &ManPageData::Title);
  r.Field("Name", &ManPageData::Name);
  r.Field("Summary", &ManPageData::Summary);
  r.Field("Command", &ManPageData::Command);
  r.Field("Usage", &ManPageData::Usage);
  r.Field("Version", &ManPageData::Version);
  r.Field("Help", &ManPageData::Help);
  r.Field("Sections", &ManPageData::Sections);
  r.Field("Root", &ManPageData::Root);
  r.Field("SeeAlso", &ManPageData::SeeAlso);
}

struct ManPage {
  std::string FileName;  // "cvxctl-get.1"
  std::string Text;      // roff
};

// The pages of the tree under `root`, the root's first, rendered with the
// template `tmpl`. Fails with the first error of a help printer, a flag
// encoder or the template.
[[nodiscard]] base::Result<std::vector<ManPage>> ManPages(const cli::Command& root,
                                                          std::string_view tmpl,
                                                          std::string_view version);

}  // namespace completion
