// Whole-process tests of the cvxctl program: dispatch, help pages, the final
// error line and exit statuses, as an operator sees them.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cmd/cvxctl/build_info.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

// Fixture that runs the built cvxctl binary as a child process with its own CORVANIX_HOME, so
// profiles and config files are read from a per-test temporary directory.
class CvxctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Locating the binary is fatal to the test, so the bodies below never run with an empty bin_.
    auto bin = cvxtest::Cvxctl();
    ASSERT_TRUE(bin) << bin.error().message();
    bin_ = *bin;
  }

  // The child's environment starts with CORVANIX_HOME and TERM, followed by any variables the
  // caller passes.
  cvxtest::ProcessResult Run(std::vector<std::string> args,
                             const std::vector<std::string>& env = {}) {
    cvxtest::RunOptions options;
    options.env = {"CORVANIX_HOME=" + home_.path(), "TERM=xterm"};
    options.env.insert(options.env.end(), env.begin(), env.end());
    auto r = cvxtest::Run(bin_, args, options);
    EXPECT_TRUE(r) << r.error().message();
    // If the process cannot be started, this records a nonfatal failure and returns an empty
    // result, so the test's own expectations then fail instead of dereferencing an error.
    return r ? *r : cvxtest::ProcessResult{};
  }

  // The root help page as the program prints it: the one place that pins it
  // whole (a new top-level command adds its line here).
  std::string RootPage() const {
    return std::string("cvxctl    cvxctl is a controller for Corvanix (Enterprise Edition).\n") +
           "Complete documentation is available at " + cvxctl::kDocsURL + ".\n" +
           R"(
Usage: cvxctl [command] [resource] [flags]

Use "cvxctl [command] --help" for help on any command.

Commands:    apply           Apply static and Corvanix Provider configuration to a cluster
             cluster         Manage clusters
             get             Get resources
             create          Create resources
             delete          Delete resources
             recover         Recovers a cluster that has lost quorum
             setup           Setup a cluster to manage
             support-dump    Gather data from the cluster to assist in support
             backup          Backs up the configuration of a running Corvanix cluster
             restore         Restore a previously backed up cluster configuration
             version         Print version

Resources:
    acme-certs, ac
    credentials, c, cred, creds
    nodes, n
    tls-certs, tc
    static-config, sc
    corvanix-provider-config, cpc
)";
  }

  std::string bin_;
  cvxtest::TempDir home_;
};

TEST_F(CvxctlTest, RootHelpAndDispatch) {
  // All three spellings of help print the root page to standard output, exit 0 and write nothing
  // to standard error.
  for (const char* word : {"--help", "-help", "-h"}) {
    auto r = Run({word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out, RootPage()) << word;
    EXPECT_EQ(r.err, "") << word;
  }

  // With no arguments the root page is still printed, but the status is 1 because the root is not
  // runnable.
  auto none = Run({});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, RootPage());
  // This error names the command by bin_, the full path the child was started with, whereas the
  // unknown-command error below names it "cvxctl".
  EXPECT_EQ(none.err, "cvxctl encountered an error: command " + bin_ +
                          " error: command cvxctl is not runnable\n");

  // A bare "help" is an unknown command, not a help request, so it prints the page and fails.
  auto unknown = Run({"help"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, RootPage());
  EXPECT_EQ(unknown.err,
            "cvxctl encountered an error: command cvxctl error: command not found: help\n");

  // A repeated program name as the first word is skipped, so this runs version; rfind(..., 0) == 0
  // checks that the output starts with the prefix.
  auto repeated = Run({"cvxctl", "version"});
  EXPECT_EQ(repeated.status, 0);
  EXPECT_EQ(repeated.out.rfind("Version:      " + std::string(cvxctl::kBuildVersion) + "\n", 0),
            0u);
}

TEST_F(CvxctlTest, VersionPrintsFiveLinesAndIgnoresFlags) {
  auto r = Run({"version"});
  EXPECT_EQ(r.status, 0);
  // The compiler line uses the test's own __VERSION__, so it matches only when the test and the
  // binary were built by the same compiler.
  std::string expected =
      std::string("Version:      ") + cvxctl::kBuildVersion + "\n" +
      "Codename:     " + cvxctl::kBuildCodename + "\n" + "GCC version:  " + __VERSION__ + "\n" +
      "Built:        " + cvxctl::kBuildDate + "\n" + "OS/Arch:      linux/amd64\n";
  EXPECT_EQ(r.out, expected);
  // Unknown flags, and the value after them, leave the version output unchanged.
  EXPECT_EQ(Run({"version", "--anything", "x"}).out, expected);

  // A bare word, unlike a flag, is taken as a subcommand of version: version's own page is printed
  // and the run exits 1.
  auto word = Run({"version", "extra"});
  EXPECT_EQ(word.status, 1);
  EXPECT_EQ(word.out,
            "version    Print version\n\nUsage: version [command] [flags] [arguments]\n\n"
            "Use \"version [command] --help\" for help on any command.\n\n");
  EXPECT_EQ(word.err,
            "cvxctl encountered an error: command version error: command not found: extra\n");
}

TEST_F(CvxctlTest, CommandPagesAndErrors) {
  // Like the root, "get" alone prints its page and exits 1. The page lists only the kinds get
  // accepts, with plural names, and credentials from the root page are absent.
  auto get = Run({"get"});
  EXPECT_EQ(get.status, 1);
  EXPECT_EQ(get.out, R"(get    Get resources

Usage: get [resource] [flags]

Use "get [resource] --help" for help on any command.

Resources:
    acme-certs, ac
    nodes, n
    tls-certs, tc
    static-config, sc
    corvanix-provider-config, cpc
)");
  EXPECT_EQ(get.err,
            "cvxctl encountered an error: command get error: command get is not runnable\n");

  // The delete page uses singular names such as "node" and "tls-cert", and an explicit --help
  // exits 0.
  auto del = Run({"delete", "--help"});
  EXPECT_EQ(del.status, 0);
  EXPECT_EQ(del.out, R"(delete    Delete resources

Usage: delete [resource] [flags]

Use "delete [resource] --help" for help on any command.

Resources:
    node, n
    tls-cert, tc
    corvanix-provider-config, cpc
)");

  // A word after a resource is looked up as a subcommand of that resource, so the error names
  // "nodes".
  auto extra = Run({"get", "nodes", "extra"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_EQ(extra.out.rfind("nodes    ", 0), 0u);
  EXPECT_EQ(extra.err,
            "cvxctl encountered an error: command nodes error: command not found: extra\n");

  // "apply" is listed before "setup", so it is selected by the second word.
  auto apply = Run({"setup", "apply", "--help"});
  EXPECT_EQ(apply.status, 0);
  EXPECT_EQ(apply.out.rfind("apply    Apply static and Corvanix Provider configuration", 0), 0u);

  // "support" is accepted even though the root page lists only support-dump. Its page has an empty
  // description, leaving only spaces after the name, and has a Commands section.
  auto support = Run({"support", "--help"});
  EXPECT_EQ(support.status, 0);
  EXPECT_EQ(
      support.out.rfind("support    \n\nUsage: support [command] [flags] [arguments]\n\n"
                        "Use \"support [command] --help\" for help on any command.\n\nCommands:\n",
                        0),
      0u)
      << support.out;

  // An unknown flag fails while decoding configuration, and the error names it without its dashes.
  auto bad_flag = Run({"backup", "--nope", "x"});
  EXPECT_EQ(bad_flag.status, 1);
  EXPECT_EQ(bad_flag.err,
            "cvxctl encountered an error: command backup error: failed to decode configuration "
            "from flags: field not found, node: nope\n");
}

TEST_F(CvxctlTest, BackupPageAsOperatorsSeeIt) {
  auto r = Run({"backup", "-h"});
  EXPECT_EQ(r.status, 0);
  // Unlike the get and delete pages, this page has no blank line between the title, usage and hint
  // lines; the page is pinned whole.
  EXPECT_EQ(r.out, R"(backup    Backs up the configuration of a running Corvanix cluster
Usage: backup [command] [flags] [arguments]
Use "backup [command] --help" for help on any command.

Flag's usage: backup [--flag=flag_argument] [-f [flag_argument]]    # set flag_argument to flag(s)
          or: backup [--flag[=true|false| ]] [-f [true|false| ]]    # set true/false to boolean flag(s)
Flags:
    --archivetype  (Default: "tar")
        Type of the archive to create

    --cluster  
        Name of the cluster

    --output  (Default: "corvanix-backup")
        Path of the archive to create

    --socket  
        Path to the socket
)");
}

// On a terminal the error text is bold red; TERM=dumb turns colours off.
// Flags dropped by the parsing rules are named on standard error, once; the
// outcome is the one the rules give. `apply` fails before connecting, with
// "missing file" when its --file was not read.
TEST_F(CvxctlTest, WarnsOfFlagsAndVariablesThatAreNotRead) {
  // One command line with its extra variables and the expected standard error. Standard output
  // must be empty, and the status must be 1.
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string warning;  // empty: none
    std::string error;    // after "command <name> error: "
  };
  const std::string missing = "apply error: missing file";
  // The restore failure quotes default.yaml under home_, showing that CORVANIX_HOME decides where
  // the default profile is looked for.
  const std::string no_config = "restore error: unable to find config \"" + home_.path() +
                                "/default.yaml\" and failed to connect to socket: unable to find "
                                "a valid socket";
  // The count in a warning covers the words after the named one. For example, after "false" in the
  // first case come "--backup" and "nightly.zip", so the warning says 2.
  const std::vector<Case> cases = {
      {"a boolean flag followed by its value as a word",
       {"restore", "--force", "false", "--backup", "nightly.zip"},
       {},
       "warning: ignoring \"false\" and the 2 arguments after it; write boolean flags as "
       "--force=false",
       no_config},
      {"a stray word before a flag",
       {"apply", "--socket", "s.sock", "c.yaml", "--file", "c.yaml"},
       {},
       "warning: ignoring \"c.yaml\" and the 2 arguments after it; flags after a word that is not "
       "a flag are not read",
       missing},
      {"a word after a boolean flag that is no boolean",
       {"restore", "-force", "nightly.zip", "--backup", "x"},
       {},
       "warning: ignoring \"nightly.zip\" and the 2 arguments after it; flags after a word that is "
       "not a flag are not read",
       no_config},
      {"one flag after the stray word",
       {"apply", "--socket", "s.sock", "x", "--file"},
       {},
       "warning: ignoring \"x\" and the 1 argument after it; flags after a word that is not a flag "
       "are not read",
       missing},
      {"flags after the end marker",
       {"apply", "--socket", "s.sock", "--", "--file", "c.yaml"},
       {},
       "warning: ignoring the 2 arguments after \"--\"; flags after \"--\" are not read",
       missing},
      {"words alone after the flags", {"apply", "--socket", "s.sock", "x", "y"}, {}, "", missing},
      {"words alone after the end marker",
       {"apply", "--socket", "s.sock", "--", "x"},
       {},
       "",
       missing},
      {"variables of the command beside flags",
       {"apply", "--socket", "s.sock"},
       {"CORVANIX_CLUSTER=dead", "CORVANIX_FILE=c.yaml"},
       "warning: ignoring CORVANIX_CLUSTER and CORVANIX_FILE because flags were given; settings "
       "come from the flags or from the environment, never both",
       missing},
      {"a variable that names no setting of the command",
       {"apply", "--socket", "s.sock"},
       {"CORVANIX_FORMAT=json"},
       "",
       missing},
      {"variables without flags are read", {"apply"}, {"CORVANIX_SOCKET=s.sock"}, "", missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto r = Run(c.args, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The warning line, when one is expected, comes before the error line and ends with its own
    // newline.
    const std::string warning = c.warning.empty() ? "" : c.warning + "\n";
    EXPECT_EQ(r.err, warning + "cvxctl encountered an error: command " + c.error + "\n");
  }
}

// The child runs on a pseudo-terminal, so the program sees a terminal on its output for both TERM
// values.
TEST_F(CvxctlTest, ErrorLineIsBoldRedOnATerminal) {
  for (const char* term : {"xterm", "dumb"}) {
    int master = -1;
    // forkpty gives the child a new terminal as its standard streams, and master is the parent's
    // end for reading what it prints.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TERM", term, 1);
      setenv("CORVANIX_HOME", home_.path().c_str(), 1);
      // Removing NO_COLOR keeps a value inherited from the test's own environment from switching
      // colours off in the xterm case.
      unsetenv("NO_COLOR");
      execl(bin_.c_str(), bin_.c_str(), "nope", static_cast<char*>(nullptr));
      // This is reached only if execl fails. _exit ends the child without running the test
      // process's exit handlers.
      _exit(127);
    }
    std::string seen;
    char buf[4096];
    for (;;) {
      ssize_t n = read(master, buf, sizeof(buf));
      // The loop stops when read returns 0 or an error; on Linux, reading the master after the
      // child's side has closed fails with EIO.
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    // The child is reaped before its exit status is checked, and the master is closed only after
    // reading has finished.
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string message = "command cvxctl error: command not found: nope";
    if (std::string(term) == "xterm") {
      // Only the message is wrapped in bold red; the "cvxctl encountered an error: " prefix stays
      // plain.
      EXPECT_NE(seen.find("cvxctl encountered an error: \x1b[31;1m" + message + "\x1b[0m"),
                std::string::npos)
          << seen;
    } else {
      // The pseudo-terminal turns each "\n" into "\r\n" on output, so the plain line ends with
      // "\r\n".
      EXPECT_NE(seen.find("cvxctl encountered an error: " + message + "\r\n"), std::string::npos)
          << seen;
    }
  }
}

}  // namespace
