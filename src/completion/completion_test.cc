// The command tree as completion and the manual pages see it, on a small
// tree of its own, and the quoting the generated files rely on, checked by
// the shells and the formatter that read them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "completion/command_spec.h"
#include "completion/manpage.h"
#include "completion/render.h"
#include "pathutil/file.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace completion {
namespace {

// A section of the settings record whose fields become flags prefixed with the section's name,
// kubernetes.namespace and kubernetes.kubeconfig; the complete:"file" tag makes the latter a file
// flag.
struct Section {
  std::string Namespace;
  std::string KubeConfig;
};
CVX_REFLECT(Section, "completion_test.Section") {
  r.Field("Namespace", &Section::Namespace, R"(description:"Where it runs")");
  r.Field("KubeConfig", &Section::KubeConfig,
          R"(description:"Client configuration" complete:"file")");
}

// One field for each way a flag's value can complete, plus a section and a list, so the run
// command's flags cover every kValue text.
struct Settings {
  std::string Cluster;
  // The defaults of Format and Force reappear on the manual page as "(default: yaml)" and
  // "(default: false)".
  std::string Format = "yaml";
  std::string Output;
  std::string Label;
  std::string Key;
  std::string Name;
  bool Force = false;
  reflect::Ref<Section> Kubernetes;
  std::vector<std::string> Hosts;
};
CVX_REFLECT(Settings, "completion_test.Settings") {
  r.Field("Cluster", &Settings::Cluster, R"(description:"Name of the cluster")");
  // The custom raw-string delimiter is needed because the description ends with ')' followed by
  // '"', which would close a plain raw literal early.
  r.Field("Format", &Settings::Format, R"~(description:"The output format (json | yaml)")~");
  r.Field("Output", &Settings::Output,
          R"(description:"Path of the file to write" complete:"file")");
  r.Field("Key", &Settings::Key, R"(description:"Signing key name")");
  // Parentheses with no '|' inside, so ChoicesOf finds no list and the flag stays free text.
  r.Field("Label", &Settings::Label, R"~(description:"A label (free text)")~");
  // Matches the cluster test by the opening words of its description, not by its name.
  r.Field("Name", &Settings::Name, R"(description:"The name of the cluster to use")");
  r.Field("Force", &Settings::Force, R"(description:"Overwrite")");
  r.Field("Kubernetes", &Settings::Kubernetes,
          R"(description:"Kubernetes settings" label:"allowEmpty")");
  r.Field("Hosts", &Settings::Hosts, R"(description:"Hosts")");
}

// Each command built with settings gets a fresh Settings record of its own, and every command gets
// a Run that succeeds without doing anything.
std::unique_ptr<cli::Command> NewCmd(std::string name, std::string description,
                                     bool with_settings = false) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Name = std::move(name);
  cmd->Description = std::move(description);
  if (with_settings) cmd->SetConfiguration(std::make_shared<Settings>());
  cmd->Run = [](const cli::Args&) -> base::Result<> { return {}; };
  return cmd;
}

// tool
//   get          nodes, n (the same command twice), certs
//   hidden       (hidden) with a child
//   run          settings
std::unique_ptr<cli::Command> Tree() {
  // Two description lines, so the tests can see that a summary keeps only the first.
  auto root = NewCmd("tool", "tool does things.\nSecond line.");
  // Below get, nodes and n share a description and settings, which the manual page merges into one
  // "nodes, n" entry.
  auto get = NewCmd("get", "Get resources");
  (void)get->AddCommand(NewCmd("nodes", "Get nodes", true));
  (void)get->AddCommand(NewCmd("n", "Get nodes", true));
  (void)get->AddCommand(NewCmd("certs", "Get certs", true));
  auto hidden = NewCmd("hidden", "");
  // Hiding the parent must also keep its child, inside, out of every spec and page.
  hidden->Hidden = true;
  (void)hidden->AddCommand(NewCmd("inside", "Not offered"));
  (void)root->AddCommand(std::move(get));
  (void)root->AddCommand(std::move(hidden));
  (void)root->AddCommand(NewCmd("run", "Run it\nin detail", true));
  return root;
}

TEST(DescribeTest, WalksTheOfferedCommandsInTreeOrder) {
  auto root = Tree();
  auto specs = Describe(*root);
  ASSERT_TRUE(specs) << specs.error().message();

  std::vector<std::string> paths;
  for (const auto& spec : *specs) paths.push_back(spec.Path);
  // Root first, then get and its three children in the order they were added, then run; hidden and
  // inside are absent.
  EXPECT_EQ(paths, (std::vector<std::string>{"", "get", "get nodes", "get n", "get certs", "run"}));

  const CommandSpec& top = (*specs)[0];
  EXPECT_EQ(top.Summary, "tool does things.");
  ASSERT_EQ(top.Subcommands.size(), 2u);
  EXPECT_EQ(top.Subcommands[0].Name, "get");
  EXPECT_EQ(top.Subcommands[1].Name, "run");
  EXPECT_EQ(top.Subcommands[1].Summary, "Run it");
  EXPECT_TRUE(top.Flags.empty());
}

TEST(DescribeTest, FlagsKnowHowTheirValuesComplete) {
  auto root = Tree();
  auto specs = Describe(*root);
  ASSERT_TRUE(specs) << specs.error().message();
  // run was added last to the root and has no children, so its spec comes last in tree order.
  const CommandSpec& run = specs->back();
  ASSERT_EQ(run.Path, "run");

  std::map<std::string, FlagSpec> flags;
  for (const auto& flag : run.Flags) flags[flag.Name] = flag;
  struct Case {
    std::string name, value;
    std::vector<std::string> choices;
  };
  const std::vector<Case> cases = {
      {"cluster", "cluster", {}},
      {"format", "choice", {"json", "yaml"}},
      {"output", "file", {}},
      {"label", "text", {}},  // a parenthesis without a choice list
      {"key", "text", {}},    // named like a path flag, but not annotated as one
      {"force", "none", {}},
      {"kubernetes", "none", {}},  // a section alone means "true"
      {"kubernetes.namespace", "text", {}},
      {"kubernetes.kubeconfig", "file", {}},
      {"name", "cluster", {}},
      {"hosts", "text", {}},
  };
  // Equal sizes, with every case found, mean that no flag exists beyond these eleven.
  EXPECT_EQ(flags.size(), cases.size());
  for (const Case& c : cases) {
    ASSERT_TRUE(flags.contains(c.name)) << c.name;
    EXPECT_EQ(flags[c.name].Value, c.value) << c.name;
    EXPECT_EQ(flags[c.name].Choices, c.choices) << c.name;
  }
  // The summary keeps the choice list as written; only Choices takes it apart.
  EXPECT_EQ(flags["format"].Summary, "The output format (json | yaml)");
}

TEST(ChoicesOfTest, OnlyATrailingListOfWords) {
  struct Case {
    const char* description;
    std::vector<std::string> want;
  };
  // The rejected cases are a list without parentheses, a list that is not at the end, an entry
  // with a space, an empty entry, and a single word with no '|'.
  const std::vector<Case> cases = {
      {"The output format (json | yaml | toml | text)", {"json", "yaml", "toml", "text"}},
      {"Format (a|b)  ", {"a", "b"}},
      {"Log format: json | common", {}},
      {"(json | yaml) is the format", {}},
      {"Path (of the file)", {}},
      {"Pick (one | two words)", {}},
      {"Pick (one | )", {}},
      {"Pick (one)", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChoicesOf(c.description), c.want) << c.description;
}

// Texts that would break out of naive quoting.
const std::vector<std::string> kAwkward = {
    "plain", "it's", "two words", "$HOME `id` $(id)", "back\\slash \\' \"double\"", "", "a\nb",
};

TEST(QuotingTest, ShellsReadBackTheExactText) {
  for (const std::string& text : kAwkward) {
    // printf %s prints its argument with no trailing newline, so the output must equal the text
    // exactly, including the empty text and the one with a newline.
    auto bash = cvxtest::Run("/bin/bash", {"--norc", "-c", "printf %s " + ShellQuote(text)});
    ASSERT_TRUE(bash) << bash.error().message();
    EXPECT_EQ(bash->out, text) << "bash: " << text;
  }
  // zsh is checked on a single text that mixes a single quote with a dollar sign.
  auto zsh = cvxtest::Run("/usr/bin/zsh", {"-f", "-c", "printf %s " + ShellQuote("it's $x")});
  ASSERT_TRUE(zsh) << zsh.error().message();
  // Status 127 is read as the shell being absent, and the check is reported on standard output
  // instead of failing.
  if (zsh->status == 127) {
    std::cout << "zsh is not installed (scripts/setup.sh installs it): zsh quoting not checked\n";
  } else {
    EXPECT_EQ(zsh->out, "it's $x");
  }
  for (const std::string& text : kAwkward) {
    auto fish =
        cvxtest::Run("/usr/bin/fish", {"--no-config", "-c", "printf %s " + FishQuote(text)});
    ASSERT_TRUE(fish) << fish.error().message();
    if (fish->status == 127) {
      std::cout
          << "fish is not installed (scripts/setup.sh installs it): fish quoting not checked\n";
      // Once fish is found missing, the remaining texts are not tried.
      break;
    }
    EXPECT_EQ(fish->out, text) << "fish: " << text;
  }
}

TEST(QuotingTest, RoffKeepsEveryCharacterLiteral) {
  // Lines that start with '.' or a single quote would be read as roff requests, and backslashes as
  // escapes, so Roff must turn all of them into plain text.
  const std::string text =
      ".TH looks like a request\n'also a request\n  --flag=x  # -f \\n \\fB not bold\n\"quoted\" "
      "`tick`\n";
  cvxtest::TempDir dir;
  // The text sits between .nf and .fi so that line breaks and leading spaces survive. The heading
  // goes through RoffQuote because it contains double quotes and a dash.
  ASSERT_TRUE(dir.Write("t.1", ".TH T 1\n.SH D\n.nf\n" + Roff(text) + "\n.fi\n.SS " +
                                   RoffQuote("a \"heading\" -x") + "\n"));
  auto man = cvxtest::Run("/usr/bin/man", {"-l", dir / "t.1"},
                          {.env = {"MANWIDTH=80", "MAN_KEEP_FORMATTING", "LC_ALL=C.UTF-8"}});
  ASSERT_TRUE(man) << man.error().message();
  if (man->status == 127) {
    GTEST_SKIP() << "man is not installed (scripts/setup.sh installs man-db)";
  }
  // Any diagnostic from the formatter fails the test, not only missing text.
  EXPECT_EQ(man->err, "");
  std::string rendered = man->out;
  // Without formatting kept, what man prints is the text itself.
  for (std::string_view line :
       {".TH looks like a request", "'also a request", "  --flag=x  # -f \\n \\fB not bold",
        "\"quoted\" `tick`", "a \"heading\" -x"}) {
    EXPECT_NE(rendered.find(line), std::string::npos) << line << "\nin:\n" << rendered;
  }
}

// Reads the template from the source tree named by CVX_SOURCE_DIR. A missing variable is recorded
// as a failure and the current folder is tried instead; an unreadable file gives an empty
// template.
std::string ManTemplate() {
  const char* src = std::getenv("CVX_SOURCE_DIR");
  EXPECT_NE(src, nullptr);
  auto tmpl = pathutil::ReadFile(std::string(src ? src : ".") + "/src/completion/man.tmpl");
  EXPECT_TRUE(tmpl) << tmpl.error().message();
  return tmpl ? *tmpl : "";
}

// Examples per top-level command, in the form ParseExamples reads: '#' lines describe, the lines
// after them are typed commands, and a blank line starts a new block; get has two blocks.
const std::map<std::string, std::string> kExamples = {
    {"tool", "# Do things:\ntool run\n"},
    {"get",
     "# List the nodes\n# as JSON:\ntool get nodes --format json\ntool get n\n\n# Certs:\n"
     "tool get certs\n"},
    {"run", "# Run it:\ntool run --force\n"},
};

TEST(ManPagesTest, OnePagePerOfferedTopLevelCommandWithItsSubcommands) {
  const std::string tmpl = ManTemplate();
  auto root = Tree();
  auto pages = ManPages(*root, tmpl, "1.2.3", kExamples);
  ASSERT_TRUE(pages) << pages.error().message();
  std::vector<std::string> names;
  for (const auto& page : *pages) names.push_back(page.FileName);
  // There is a page for the root and one for each offered top-level command; the hidden one has
  // none, and get's children share get's page.
  EXPECT_EQ(names, (std::vector<std::string>{"tool.1", "tool-get.1", "tool-run.1"}));

  const std::string& top = (*pages)[0].Text;
  EXPECT_NE(top.find(".TH \"TOOL\" 1 \"\" \"cvxctl 1.2.3\""), std::string::npos) << top;
  // The NAME line joins the name and the first line of the root's description with an escaped
  // dash.
  EXPECT_NE(top.find("tool \\- tool does things.\n"), std::string::npos) << top;
  EXPECT_NE(top.find("\\fBtool\\-get\\fR(1), \\fBtool\\-run\\fR(1)\n"), std::string::npos) << top;
  for (const char* heading : {".SH EXIT STATUS\n", ".SH ENVIRONMENT\n", ".SH FILES\n",
                              ".B CORVANIX_HOME\n", ".SH EXAMPLES\n"}) {
    EXPECT_NE(top.find(heading), std::string::npos) << heading << "\n" << top;
  }

  // Commands that only differ by name share one entry; hidden ones have none.
  const std::string& get = (*pages)[1].Text;
  EXPECT_NE(get.find(".SS \"tool get nodes, n\"\n"), std::string::npos) << get;
  EXPECT_NE(get.find(".SS \"tool get certs\"\n"), std::string::npos) << get;
  EXPECT_EQ(get.find("get n\""), std::string::npos) << get;
  EXPECT_EQ(get.find("hidden"), std::string::npos);
  EXPECT_EQ(get.find("inside"), std::string::npos);

  // Every flag of a command is described with its variable and default, as
  // the help page lists them, in the command's own section.
  const std::string certs = get.substr(get.find(".SS \"tool get certs\""));
  struct Flag {
    std::string name, env, description, default_value;
  };
  // Each variable name is a fixed prefix followed by the flag name upper-cased, with dots turned
  // into underscores.
  const std::vector<Flag> flags = {
      {"--cluster", "CORVANIX_CLUSTER", "Name of the cluster", ""},
      {"--format", "CORVANIX_FORMAT", "The output format (json | yaml)", "yaml"},
      {"--force", "CORVANIX_FORCE", "Overwrite", "false"},
      {"--kubernetes.namespace", "CORVANIX_KUBERNETES_NAMESPACE", "Where it runs", ""},
      {"--hosts", "CORVANIX_HOSTS", "Hosts", ""},
  };
  for (const Flag& flag : flags) {
    std::string entry = ".TP\n.B " + Roff(flag.name);
    // An empty default is left out of the entry, so --cluster shows none while --force shows
    // false.
    if (!flag.default_value.empty()) entry += " (default: " + Roff(flag.default_value) + ")";
    entry +=
        "\n.br\nEnvironment:\n.B " + Roff(flag.env) + "\n.br\n" + Roff(flag.description) + "\n";
    EXPECT_NE(certs.find(entry), std::string::npos) << entry << "\nin:\n" << certs;
  }
  EXPECT_EQ(certs.find("--name"), std::string::npos) << "only the certs section";

  // The examples of the command, each command line as it is typed.
  EXPECT_NE(
      get.find(".PP\nList the nodes as JSON:\n.PP\n.RS 4\n.nf\n" +
               Roff("tool get nodes --format json") + "\n" + Roff("tool get n") + "\n.fi\n.RE\n"),
      std::string::npos)
      << get;
  EXPECT_NE(get.find(".nf\n" + Roff("tool get certs") + "\n.fi\n"), std::string::npos) << get;
}

TEST(ManPagesTest, EveryPageNeedsItsExamples) {
  auto root = Tree();
  auto examples = kExamples;
  examples.erase("get");
  // Without examples for get the whole call fails, and the error names the command by its path.
  auto pages = ManPages(*root, ManTemplate(), "1.2.3", examples);
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().message(), "no examples for tool get");

  // A block of comments with no command line after it is refused as well.
  examples["get"] = "# Nothing to run\n";
  pages = ManPages(*root, ManTemplate(), "1.2.3", examples);
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().message(),
            "examples of tool get: no command line after \"Nothing to run\"");
}

TEST(ParseExamplesTest, BlocksOfCommentsAndCommandLines) {
  // Leading blank lines are skipped, and '#two' counts as a comment without a space. Command lines
  // keep their indentation, and several blank lines in a row still end only one block.
  auto parsed = ParseExamples("x", "\n# One\n#two\na --b\n  c | d\n\n\n# Three:\ne\n");
  ASSERT_TRUE(parsed) << parsed.error().message();
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0].Text, "One two");
  EXPECT_EQ((*parsed)[0].Commands, (std::vector<std::string>{"a --b", "  c | d"}));
  EXPECT_EQ((*parsed)[1].Text, "Three:");
  EXPECT_EQ((*parsed)[1].Commands, (std::vector<std::string>{"e"}));

  struct Case {
    std::string text, error;
  };
  // A comment right after command lines, with no blank line between, is an error. The same comment
  // after a blank line starts a block that then has no command.
  for (const Case& c : std::vector<Case>{
           {"", "examples of x: no example"},
           {"\n \n", "examples of x: no example"},
           {"# a\ncmd\n# b\n", "examples of x: a comment after the command lines: \"# b\""},
           {"# a\ncmd\n\n# b\n", "examples of x: no command line after \"b\""},
       }) {
    auto bad = ParseExamples("x", c.text);
    ASSERT_FALSE(bad) << c.text;
    EXPECT_EQ(bad.error().message(), c.error) << c.text;
  }
}

TEST(SandboxPageTest, SynopsisFromTheUsageLinesAndTheRestQuoted) {
  // The Usage line and its indented continuation form the synopsis, and the text after the first
  // blank line is the description.
  const std::string usage =
      "Usage: cvxctl-sandbox --data DIR [--listen HOST:PORT]\n"
      "       [--proxies N]\n"
      "\n"
      "Serves things.\n"
      "\n"
      "Flags:\n"
      "  --data DIR   the state\n";
  auto page = SandboxPage(usage, ManTemplate(), "1.2.3", "# Serve:\ncvxctl-sandbox --data d\n");
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->FileName, "cvxctl-sandbox.1");
  const std::string& text = page->Text;
  // The synopsis starts with the program name in bold, then the rest of both usage lines joined by
  // a single space.
  EXPECT_NE(text.find(".SH SYNOPSIS\n.B cvxctl\\-sandbox\n" +
                      Roff("--data DIR [--listen HOST:PORT] [--proxies N]") + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(".SH DESCRIPTION\n.nf\n" +
                      Roff("Serves things.\n\nFlags:\n  --data DIR   the state") + "\n.fi\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Usage:"), std::string::npos) << text;
  EXPECT_NE(text.find(".nf\n" + Roff("cvxctl-sandbox --data d") + "\n.fi\n"), std::string::npos);
  // The tool's environment and files are not the sandbox's.
  EXPECT_EQ(text.find("CORVANIX_HOME"), std::string::npos) << text;
  EXPECT_NE(text.find(".SH FILES\n"), std::string::npos) << text;

  // A usage text with no Usage line for the sandbox makes SandboxPage fail.
  auto bad = SandboxPage("Serves things.\n", ManTemplate(), "1.2.3", "# a\nb\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "no \"Usage: cvxctl-sandbox\" line in the usage text");
}

}  // namespace
}  // namespace completion
