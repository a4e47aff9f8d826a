// The tool's help pages: its templates over command and flag records, laid
// out by the elastic-tab writer with the help settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tabwriter/tabwriter.h"
#include "template/lib/library.h"
#include "template/template.h"

namespace helprec {

// A command record that the templates read through the field names registered below; Hidden
// defaults to false, so the two-field initializers in the tests make visible commands.
struct Command {
  std::string Name;
  std::string Description;
  bool Hidden = false;
};
// The root page test expects a command with Hidden set to be left out of the Commands column.
CVX_REFLECT(Command, "cli.Command") {
  r.Field("Name", &Command::Name);
  r.Field("Description", &Command::Description);
  r.Field("Hidden", &Command::Hidden);
}

// A flag record. An empty Default prints as nothing on the plain page but as (Default: "") on the
// default page, as the expected outputs show.
struct Flat {
  std::string Name;
  std::string Description;
  std::string Default;
};
CVX_REFLECT(Flat, "parser.Flat") {
  r.Field("Name", &Flat::Name);
  r.Field("Description", &Flat::Description);
  r.Field("Default", &Flat::Default);
}

// A resource kind answers its names through computed properties.
struct Kind {
  std::string singular;
  std::vector<std::string> shorts;
};
// The fields are registered through Private, and the names the root page prints come from the
// methods. Plural appends "s" to the singular, so "tls-cert" gives "tls-certs", and ShortNames
// returns the stored list as it is.
CVX_REFLECT(Kind, "resource.Kind") {
  r.Private("singular", &Kind::singular);
  r.Private("shorts", &Kind::shorts);
  r.Method("Singular", [](const Kind& k) { return k.singular; });
  r.Method("Plural", [](const Kind& k) { return k.singular + "s"; });
  r.Method("ShortNames", [](const Kind& k) { return k.shorts; });
}

}  // namespace helprec

namespace tmpl {
namespace {

// The tool's own help templates: help_default.tmpl of the default page,
// the others of the template help printer.
std::string ReadTemplate(const std::string& name) {
  // Templates are found under the source directory given by the environment variable, or under the
  // working directory when it is unset.
  const char* dir = std::getenv("CVX_SOURCE_DIR");
  const std::string folder =
      name == "help_default.tmpl" ? "/src/cli/templates/" : "/src/cli/help/templates/";
  // Binary mode reads the template byte for byte, with no newline translation, so the layout the
  // tests compare is the file's own.
  std::ifstream in(std::string(dir ? dir : ".") + folder + name, std::ios::binary);
  // A missing file only fails this expectation. The empty text still goes on to parsing and
  // rendering.
  EXPECT_TRUE(in) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Prints a page as the help printers do.
std::string Page(const std::string& template_file, const helprec::Command& cmd,
                 std::vector<helprec::Flat> flags, std::vector<helprec::Command> subs,
                 std::vector<helprec::Kind> kinds = {}) {
  // The data is a dictionary with the four keys the templates read. Resources is set even when no
  // kinds are given, so it always holds a list, empty by default.
  reflect::Dict data;
  data["Cmd"] = reflect::Any::Of(cmd);
  data["Flags"] = reflect::Any::Of(std::move(flags));
  data["SubCommands"] = reflect::Any::Of(std::move(subs));
  data["Resources"] = reflect::Any::Of(std::move(kinds));
  // Each page gets a fresh template with the default function library.
  Template t("flags");
  t.Funcs(lib::DefaultFuncs());
  EXPECT_TRUE(t.Parse(ReadTemplate(template_file)));
  std::ostringstream out;
  // Output goes through the elastic-tab writer with the help settings: tab-separated cells become
  // aligned columns and long descriptions wrap at the width the wrapping test shows.
  tabwriter::Writer w(out, tabwriter::HelpSettings());
  // Execute writes into the writer's stream as output is produced. The string can be read only
  // after Flush, because Flush emits what the writer still holds.
  auto r = t.Execute(w.stream(), reflect::ValueOf(data));
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  EXPECT_TRUE(w.Flush());
  return out.str();
}

TEST(HelpPageTest, PlainPageWithFlags) {
  std::vector<helprec::Flat> flags = {
      {"archivetype", "Type of the archive to create", "tar"},
      {"cluster", "Name of the cluster", ""},
      {"output", "Path of the archive to create", "corvanix-backup"},
      {"socket", "Path to the socket", ""},
  };
  // A flag with a non-empty default gets (Default: "...") after two spaces; one without a default
  // keeps only the two trailing spaces.
  EXPECT_EQ(Page("help_plain.tmpl",
                 {"backup", "Backs up the configuration of a running Corvanix cluster"}, flags, {}),
            "backup    Backs up the configuration of a running Corvanix cluster\n"
            "Usage: backup [command] [flags] [arguments]\n"
            "Use \"backup [command] --help\" for help on any command.\n"
            "\n"
            "Flag's usage: backup [--flag=flag_argument] [-f [flag_argument]]    # set "
            "flag_argument to flag(s)\n"
            "          or: backup [--flag[=true|false| ]] [-f [true|false| ]]    # set true/false "
            "to boolean flag(s)\n"
            "Flags:\n"
            "    --archivetype  (Default: \"tar\")\n"
            "        Type of the archive to create\n"
            "\n"
            "    --cluster  \n"
            "        Name of the cluster\n"
            "\n"
            "    --output  (Default: \"corvanix-backup\")\n"
            "        Path of the archive to create\n"
            "\n"
            "    --socket  \n"
            "        Path to the socket\n");
}

TEST(HelpPageTest, LongDescriptionsWrapIntoTheDescriptionColumn) {
  // A word longer than the column is cut: its 90 letters come out as 80 on one line and the last
  // 10 on the next, followed by "end". The first description wraps before "will".
  std::string long_word(90, 'w');
  std::vector<helprec::Flat> flags = {
      {"global.sendanonymoususage",
       "Periodically send anonymous usage statistics. If the option is not specified, it "
       "will be enabled by default.",
       "true"},
      {"kubernetes.kubeconfig", "Path " + long_word + " end", ""},
  };
  EXPECT_EQ(
      Page("help_plain.tmpl", {"setup", "Setup a cluster to manage"}, flags, {}),
      "setup    Setup a cluster to manage\n"
      "Usage: setup [command] [flags] [arguments]\n"
      "Use \"setup [command] --help\" for help on any command.\n"
      "\n"
      "Flag's usage: setup [--flag=flag_argument] [-f [flag_argument]]    # set flag_argument to "
      "flag(s)\n"
      "          or: setup [--flag[=true|false| ]] [-f [true|false| ]]    # set true/false to "
      "boolean flag(s)\n"
      "Flags:\n"
      "    --global.sendanonymoususage  \n"
      "        Periodically send anonymous usage statistics. If the option is not specified, it\n"
      "        will be enabled by default.\n"
      "\n"
      "    --kubernetes.kubeconfig  \n"
      "        Path\n"
      "        " +
          long_word.substr(0, 80) +
          "\n"
          "        wwwwwwwwww end\n");
}

TEST(HelpPageTest, DefaultPageOfCommandsWithoutFlags) {
  EXPECT_EQ(Page("help_default.tmpl", {"version", "Print version"}, {}, {}),
            "version    Print version\n"
            "\n"
            "Usage: version [command] [flags] [arguments]\n"
            "\n"
            "Use \"version [command] --help\" for help on any command.\n"
            "\n");
  // When every subcommand is hidden, the Commands heading is still printed, followed only by blank
  // lines.
  std::vector<helprec::Command> hidden = {{"configs", "", true}, {"services", "", true}};
  EXPECT_EQ(Page("help_default.tmpl", {"support", "Support tools"}, {}, hidden),
            "support    Support tools\n"
            "\n"
            "Usage: support [command] [flags] [arguments]\n"
            "\n"
            "Use \"support [command] --help\" for help on any command.\n"
            "\n"
            "Commands:\n"
            "\n"
            "\n"
            "\n");
}

TEST(HelpPageTest, DefaultPageListsIndexedFlagsWithEveryDefault) {
  // The default page prints the index [0] of an indexed flag as [n], and it shows the empty
  // default.
  std::vector<helprec::Flat> flags = {{"entrypoints[0].address", "Entry point address", ""}};
  EXPECT_EQ(Page("help_default.tmpl", {"tool", "A tool"}, flags, {}),
            "tool    A tool\n"
            "\n"
            "Usage: tool [command] [flags] [arguments]\n"
            "\n"
            "Use \"tool [command] --help\" for help on any command.\n"
            "\n"
            "Flag's usage: tool [--flag=flag_argument] [-f [flag_argument]]    # set flag_argument "
            "to flag(s)\n"
            "          or: tool [--flag[=true|false| ]] [-f [true|false| ]]    # set true/false to "
            "boolean flag(s)\n"
            "\n"
            "Flags:\n"
            "    --entrypoints[n].address  (Default: \"\")\n"
            "        Entry point address\n"
            "\n");
}

TEST(HelpPageTest, RootPageReadsResourceKindsThroughComputedProperties) {
  std::vector<helprec::Command> subs = {
      {"get", "Get resources"}, {"hidden", "x", true}, {"version", "Print version"}};
  // A kind with no short names, such as "crédit", prints only its plural with no comma. The
  // accented letter checks that non-ASCII names pass through unchanged.
  std::vector<helprec::Kind> kinds = {{"node", {"n"}}, {"tls-cert", {"tc"}}, {"crédit", {}}};
  EXPECT_EQ(Page("help_root.tmpl", {"cvxctl", "A controller"}, {}, subs, kinds),
            "cvxctl    A controller\n"
            "\n"
            "Usage: cvxctl [command] [resource] [flags]\n"
            "\n"
            "Use \"cvxctl [command] --help\" for help on any command.\n"
            "\n"
            "Commands:    get        Get resources\n"
            "             version    Print version\n"
            "\n"
            "Resources:\n"
            "    nodes, n\n"
            "    tls-certs, tc\n"
            "    crédits\n");
}

}  // namespace
}  // namespace tmpl
