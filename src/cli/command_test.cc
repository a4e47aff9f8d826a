/*
 * Exercises Execute on a small tree whose help printers and actions leave traces, so each case can
 * check which command ran, with which words, which help page was printed and the final error text;
 * further tests cover a root given an unknown word, the parent-name rule, and help completing the
 * settings on a copy.
 */
#include "cli/command.h"

#include <sstream>

#include <gtest/gtest.h>

namespace cli {
namespace {

// A small tree: root "tool" with "get" (subcommands "nodes" and "apply") and
// a top-level "apply". Every action records what ran and with which words.
struct Tree {
  std::string ran;
  Args ran_args;
  std::unique_ptr<Command> root;

  // Neither root nor get has an action, so selecting either alone yields its help page and then
  // the not-runnable error.
  Tree() {
    root = std::make_unique<Command>();
    root->Name = "tool";
    root->CustomHelpFunc = Help("root");
    auto apply = Leaf("apply");
    auto get = std::make_unique<Command>();
    get->Name = "get";
    get->CustomHelpFunc = Help("get");
    (void)get->AddCommand(Leaf("nodes"));
    (void)root->AddCommand(std::move(apply));
    (void)root->AddCommand(std::move(get));
  }

  // Each page prints help:<page> so a case can tell which command's printer ran.
  HelpPrinter Help(std::string page) {
    return [page](std::ostream& out, const Command&) -> base::Result<> {
      out << "help:" << page << "\n";
      return {};
    };
  }

  std::unique_ptr<Command> Leaf(std::string name) {
    auto c = std::make_unique<Command>();
    c->Name = name;
    c->CustomHelpFunc = Help(name);
    // The action captures this, so a Tree must stay where it was built; a first word --fail makes
    // it return the error boom, which shows the wrapping.
    c->Run = [this, name](const Args& args) -> base::Result<> {
      ran = name;
      ran_args = args;
      if (!args.empty() && args[0] == "--fail") return base::Error("boom");
      return {};
    };
    return c;
  }
};

TEST(ExecuteTest, WalksTheTree) {
  struct Case {
    const char* label;
    Args argv;
    std::string ran;
    Args ran_args;
    std::string help;
    std::string error;
  };
  const Case cases[] = {
      {"no words",
       {"/usr/bin/tool"},
       "",
       {},
       "help:root\n",
       "command /usr/bin/tool error: command tool is not runnable"},
      {"leaf with flags", {"tool", "get", "nodes", "--x", "1"}, "nodes", {"--x", "1"}, "", ""},
      {"own name repeated", {"./tool", "tool", "get", "nodes"}, "nodes", {}, "", ""},
      {"own name alone",
       {"./tool", "tool"},
       "",
       {},
       "help:root\n",
       "command tool error: command tool is not runnable"},
      {"unknown word",
       {"/bin/tool", "help"},
       "",
       {},
       "help:root\n",
       "command tool error: command not found: help"},
      {"parent alone",
       {"tool", "get"},
       "",
       {},
       "help:get\n",
       "command get error: command get is not runnable"},
      {"leaf and a word",
       {"tool", "get", "nodes", "extra"},
       "",
       {},
       "help:nodes\n",
       "command nodes error: command not found: extra"},
      {"help anywhere", {"tool", "get", "nodes", "--name", "-h"}, "", {}, "help:nodes\n", ""},
      {"help on a parent", {"tool", "get", "--help"}, "", {}, "help:get\n", ""},
      {"second word selects an earlier sibling", {"tool", "get", "apply"}, "apply", {}, "", ""},
      {"action error wrapped once",
       {"tool", "apply", "--fail"},
       "apply",
       {"--fail"},
       "",
       "command apply error: boom"},
  };
  for (const auto& c : cases) {
    // A fresh tree per case, since actions write into it.
    Tree tree;
    std::ostringstream out;
    auto r = Execute(*tree.root, c.argv, out);
    EXPECT_EQ(tree.ran, c.ran) << c.label;
    EXPECT_EQ(tree.ran_args, c.ran_args) << c.label;
    EXPECT_EQ(out.str(), c.help) << c.label;
    EXPECT_EQ(r ? "" : r.error().message(), c.error) << c.label;
  }
}

TEST(ExecuteTest, RootRunsWithAnUnknownWordAndRefusesItsOwnName) {
  std::ostringstream out;
  Command parent;
  parent.Name = "p";
  auto named = [](std::string name) {
    auto c = std::make_unique<Command>();
    c->Name = std::move(name);
    return c;
  };
  (void)parent.AddCommand(named("a"));
  // Trace: b is neither p nor a child, so the root runs with b c, refuses the bare word b, and the
  // error is named after the base name of x.
  auto r = Execute(parent, {"x", "b", "c"}, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "command x error: command not found: b");
  // Only a child named like its parent is refused.
  EXPECT_EQ(parent.AddCommand(named("p")).error().message(),
            "child command cannot have the same name as their parent: p");
}

}  // namespace
}  // namespace cli

namespace cli {
namespace {

struct Section {
  int Port = 0;
  void SetDefaults() { Port = 55055; }
};
CVX_REFLECT(Section, "clitest.Section") {
  r.Field("Port", &Section::Port, R"(description:"The port")");
}

struct Settings {
  std::string Cluster;
  reflect::Ref<Section> Swarm;
  void SetDefaults() { Cluster = "default"; }
};
CVX_REFLECT(Settings, "clitest.Settings") {
  r.Field("Cluster", &Settings::Cluster, R"(description:"The cluster")");
  r.Field("Swarm", &Settings::Swarm, R"(description:"Swarm")");
}

TEST(HelpTest, HelpLeavesTheSettingsAsLoaded) {
  auto settings = std::make_shared<Settings>();
  // A value unlike the record's own default, so an overwrite by help would show.
  settings->Cluster = "given";
  Command cmd;
  cmd.Name = "setup";
  // The record is shared, so the test still sees what the command holds after help.
  cmd.SetConfiguration(settings);
  std::ostringstream out;
  // No CustomHelpFunc is set, so the framework's default page is used.
  ASSERT_TRUE(cmd.PrintHelp(out));
  // The page lists the flags of the section that help completed...
  EXPECT_NE(out.str().find("--swarm.port"), std::string::npos) << out.str();
  // ...on a copy: no section appeared, no default overwrote a loaded value.
  EXPECT_FALSE(settings->Swarm);
  EXPECT_EQ(settings->Cluster, "given");
}

}  // namespace
}  // namespace cli
