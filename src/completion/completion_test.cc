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

struct Section {
  std::string Namespace;
  std::string KubeConfig;
};
CVX_REFLECT(Section, "completion_test.Section") {
  r.Field("Namespace", &Section::Namespace, R"(description:"Where it runs")");
  r.Field("KubeConfig", &Section::KubeConfig, R"(description:"Client configuration")");
}

struct Settings {
  std::string Cluster;
  std::string Format = "yaml";
  std::string Output;
  std::string Label;
  std::string Name;
  bool Force = false;
  reflect::Ref<Section> Kubernetes;
  std::vector<std::string> Hosts;
};
CVX_REFLECT(Settings, "completion_test.Settings") {
  r.Field("Cluster", &Settings::Cluster, R"(description:"Name of the cluster")");
  r.Field("Format", &Settings::Format, R"~(description:"The output format (json | yaml)")~");
  r.Field("Output", &Settings::Output, R"(description:"Path of the file to write")");
  r.Field("Label", &Settings::Label, R"~(description:"A label (free text)")~");
  r.Field("Name", &Settings::Name, R"(description:"The name of the cluster to use")");
  r.Field("Force", &Settings::Force, R"(description:"Overwrite")");
  r.Field("Kubernetes", &Settings::Kubernetes,
          R"(description:"Kubernetes settings" label:"allowEmpty")");
  r.Field("Hosts", &Settings::Hosts, R"(description:"Hosts")");
}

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
  auto root = NewCmd("tool", "tool does things.\nSecond line.");
  auto get = NewCmd("get", "Get resources");
  (void)get->AddCommand(NewCmd("nodes", "Get nodes", true));
  (void)get->AddCommand(NewCmd("n", "Get nodes", true));
  (void)get->AddCommand(NewCmd("certs", "Get certs", true));
  auto hidden = NewCmd("hidden", "");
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
      {"force", "none", {}},
      {"kubernetes", "none", {}},  // a section alone means "true"
      {"kubernetes.namespace", "text", {}},
      {"kubernetes.kubeconfig", "file", {}},
      {"name", "cluster", {}},
      {"hosts", "text", {}},
  };
  EXPECT_EQ(flags.size(), cases.size());
  for (const Case& c : cases) {
    ASSERT_TRUE(flags.contains(c.name)) << c.name;
    EXPECT_EQ(flags[c.name].Value, c.value) << c.name;
    EXPECT_EQ(flags[c.name].Choices, c.choices) << c.name;
  }
  EXPECT_EQ(flags["format"].Summary, "The output format (json | yaml)");
}

TEST(ChoicesOfTest, OnlyATrailingListOfWords) {
  struct Case {
    const char* description;
    std::vector<std::string> want;
  };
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
    auto bash = cvxtest::Run("/bin/bash", {"--norc", "-c", "printf %s " + ShellQuote(text)});
    ASSERT_TRUE(bash) << bash.error().message();
    EXPECT_EQ(bash->out, text) << "bash: " << text;
  }
  auto zsh = cvxtest::Run("/usr/bin/zsh", {"-f", "-c", "printf %s " + ShellQuote("it's $x")});
  ASSERT_TRUE(zsh) << zsh.error().message();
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
      break;
    }
    EXPECT_EQ(fish->out, text) << "fish: " << text;
  }
}

TEST(QuotingTest, RoffKeepsEveryCharacterLiteral) {
  const std::string text =
      ".TH looks like a request\n'also a request\n  --flag=x  # -f \\n \\fB not bold\n\"quoted\" "
      "`tick`\n";
  cvxtest::TempDir dir;
  ASSERT_TRUE(dir.Write("t.1", ".TH T 1\n.SH D\n.nf\n" + Roff(text) + "\n.fi\n.SS " +
                                   RoffQuote("a \"heading\" -x") + "\n"));
  auto man = cvxtest::Run("/usr/bin/man", {"-l", dir / "t.1"},
                          {.env = {"MANWIDTH=80", "MAN_KEEP_FORMATTING", "LC_ALL=C.UTF-8"}});
  ASSERT_TRUE(man) << man.error().message();
  if (man->status == 127) {
    GTEST_SKIP() << "man is not installed (scripts/setup.sh installs man-db)";
  }
  EXPECT_EQ(man->err, "");
  std::string rendered = man->out;
  // Without formatting kept, what man prints is the text itself.
  for (std::string_view line :
       {".TH looks like a request", "'also a request", "  --flag=x  # -f \\n \\fB not bold",
        "\"quoted\" `tick`", "a \"heading\" -x"}) {
    EXPECT_NE(rendered.find(line), std::string::npos) << line << "\nin:\n" << rendered;
  }
}

TEST(ManPagesTest, OnePagePerOfferedTopLevelCommandWithItsSubcommands) {
  const char* src = std::getenv("CVX_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  auto tmpl = pathutil::ReadFile(std::string(src) + "/src/completion/man.tmpl");
  ASSERT_TRUE(tmpl) << tmpl.error().message();

  auto root = Tree();
  auto pages = ManPages(*root, *tmpl, "1.2.3");
  ASSERT_TRUE(pages) << pages.error().message();
  std::vector<std::string> names;
  for (const auto& page : *pages) names.push_back(page.FileName);
  EXPECT_EQ(names, (std::vector<std::string>{"tool.1", "tool-get.1", "tool-run.1"}));

  const std::string& top = (*pages)[0].Text;
  EXPECT_NE(top.find(".TH \"TOOL\" 1 \"\" \"cvxctl 1.2.3\""), std::string::npos) << top;
  EXPECT_NE(top.find("tool \\- tool does things.\n"), std::string::npos) << top;
  EXPECT_NE(top.find("\\fBtool\\-get\\fR(1), \\fBtool\\-run\\fR(1)\n"), std::string::npos) << top;

  // Commands that only differ by name share one entry; the help pages are
  // the ones the tool prints.
  const std::string& get = (*pages)[1].Text;
  EXPECT_NE(get.find(".SS \"tool get nodes, n\"\n"), std::string::npos) << get;
  EXPECT_NE(get.find(".SS \"tool get certs\"\n"), std::string::npos) << get;
  EXPECT_EQ(get.find("get n\""), std::string::npos) << get;
  std::ostringstream help;
  ASSERT_TRUE(root->subCommands()[0]->subCommands()[2]->PrintHelp(help));
  std::string help_text = help.str();
  while (help_text.ends_with('\n')) help_text.pop_back();
  EXPECT_NE(get.find(".nf\n" + Roff(help_text) + "\n.fi\n"), std::string::npos) << get;
  EXPECT_EQ(get.find("hidden"), std::string::npos);
  EXPECT_EQ(get.find("inside"), std::string::npos);
}

}  // namespace
}  // namespace completion
