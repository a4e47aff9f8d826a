// The build installed into a temporary prefix with `cmake --install`, as a
// package installs it: the programs are stripped, run from there and print
// what the build prints, the manual pages render and describe every flag,
// their examples use flags the commands have, and Tab completes in bash,
// zsh and fish, each shell finding its script where it looks for
// completions of that prefix.
//
// A test whose shell or formatter is missing skips with the reason.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "pathutil/file.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Lines Sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  lines.erase(std::remove(lines.begin(), lines.end(), ""), lines.end());
  return lines;
}

Lines ListDir(const std::string& dir) {
  Lines names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string TrimRight(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string Trim(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The names listed under `heading` on a help page: the first cell of each
// line up to the next empty line, names separated by ", " split apart.
Lines Listed(const std::string& page, const std::string& heading) {
  Lines names;
  bool in = false;
  for (std::string line : SplitLines(page)) {
    if (line.starts_with(heading)) {
      in = true;
      line = Trim(line.substr(heading.size()));
      if (line.empty()) continue;
    } else if (!in) {
      continue;
    }
    line = Trim(line);
    if (line.empty()) break;
    line = line.substr(0, line.find("  "));
    for (std::size_t at; (at = line.find(", ")) != std::string::npos; line.erase(0, at + 2)) {
      names.push_back(line.substr(0, at));
    }
    names.push_back(line);
  }
  return names;
}

class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new cvxtest::TempDir();
    auto build = cvxtest::BuiltProgram(".");
    ASSERT_TRUE(build);
    auto r = cvxtest::Run(CVX_CMAKE_COMMAND, {"--install", *build, "--prefix", prefix_->path()});
    ASSERT_TRUE(r) << r.error().message();
    install_ = *r;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(install_.status, 0) << install_.out << install_.err;
    // A configuration directory with profiles, and a folder with files.
    ASSERT_TRUE(home_.Write("config/prod.yaml", "cluster_name: prod\n"));
    ASSERT_TRUE(home_.Write("config/staging.yaml", "cluster_name: staging\n"));
    ASSERT_TRUE(home_.Write("config/staging.yml", "cluster_name: staging\n"));
    ASSERT_TRUE(home_.Write("config/.prod.yaml.tmp-1234", ""));
    ASSERT_TRUE(home_.Write("config/two.dots.yaml", ""));
    ASSERT_TRUE(home_.Write("config/notes", ""));
    ASSERT_TRUE(home_.Write("config/config.yaml", "cluster: prod\n"));
    ASSERT_TRUE(home_.Write("config/archive.d/old.yaml", ""));
    ASSERT_TRUE(home_.Write("work/backup-1.tar", ""));
    ASSERT_TRUE(home_.Write("work/bundle.zip", ""));
  }

  static std::string Installed(const std::string& relative) {
    return prefix_->path() + "/" + relative;
  }

  // The environment of a shell that finds only what the prefix installed.
  std::vector<std::string> ShellEnv() const {
    return {"HOME=" + home_.path(),
            "XDG_DATA_DIRS=" + Installed("share"),
            "XDG_DATA_HOME=" + home_.path() + "/data",
            "XDG_CONFIG_HOME=" + home_.path() + "/xdg",
            "CORVANIX_HOME=" + home_.path() + "/config",
            "PATH=" + Installed("bin") + ":/usr/bin:/bin",
            "TERM=xterm",
            "LC_ALL=C.UTF-8"};
  }

  cvxtest::ProcessResult MustRun(const std::string& program, const Lines& args,
                                 std::vector<std::string> env = {}) {
    auto r = cvxtest::Run(program, args, {.env = std::move(env)});
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : cvxtest::ProcessResult{};
  }

  // The profiles as `cvxctl cluster get` lists them (the default marked).
  Lines Clusters() {
    auto r = MustRun(Installed("bin/cvxctl"), {"cluster", "get"}, ShellEnv());
    EXPECT_EQ(r.status, 0) << r.err;
    Lines names;
    for (std::string name : SplitLines(r.out)) {
      if (name.ends_with('*')) name.pop_back();
      names.push_back(name);
    }
    return Sorted(names);
  }

  Lines Help(const Lines& words) {
    Lines args = words;
    args.push_back("--help");
    auto r = MustRun(Installed("bin/cvxctl"), args);
    EXPECT_EQ(r.status, 0) << r.err;
    return Listed(r.out, "Resources:");
  }

  static cvxtest::ProcessResult install_;
  static cvxtest::TempDir* prefix_;
  cvxtest::TempDir home_;
};

cvxtest::ProcessResult InstallTest::install_;
cvxtest::TempDir* InstallTest::prefix_ = nullptr;

TEST_F(InstallTest, InstalledProgramsPrintWhatTheBuildPrints) {
  auto built = cvxtest::Cvxctl();
  ASSERT_TRUE(built);
  for (const Lines& args : {Lines{"version"}, Lines{"--help"}, Lines{"get", "nodes", "--help"}}) {
    auto want = MustRun(*built, args);
    auto got = MustRun(Installed("bin/cvxctl"), args);
    EXPECT_EQ(got.status, 0) << args[0];
    EXPECT_EQ(got.status, want.status) << args[0];
    EXPECT_EQ(got.out, want.out) << args[0];
    EXPECT_EQ(got.err, want.err) << args[0];
  }
  EXPECT_EQ(::access(Installed("bin/cvxctl-sandbox").c_str(), X_OK), 0);
}

TEST_F(InstallTest, ProgramsAreInstalledStripped) {
  auto built = cvxtest::Cvxctl();
  ASSERT_TRUE(built);
  auto sections = [&](const std::string& program) {
    auto r = MustRun("/usr/bin/readelf", {"-S", "-W", program});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  // The build keeps its symbols; the installed copies have none.
  ASSERT_NE(sections(*built).find(" .symtab "), std::string::npos);
  for (const char* program : {"bin/cvxctl", "bin/cvxctl-sandbox"}) {
    const std::string listing = sections(Installed(program));
    EXPECT_NE(listing.find(" .text "), std::string::npos) << program;
    EXPECT_EQ(listing.find(" .symtab "), std::string::npos) << program;
    EXPECT_EQ(listing.find(" .debug_info "), std::string::npos) << program;
  }
}

TEST_F(InstallTest, EveryShellFindsItsScriptAndEveryCommandHasAPage) {
  for (const char* path :
       {"share/bash-completion/completions/cvxctl", "share/zsh/site-functions/_cvxctl",
        "share/fish/vendor_completions.d/cvxctl.fish", "share/man/man1/cvxctl.1.gz"}) {
    EXPECT_EQ(::access(Installed(path).c_str(), R_OK), 0) << path;
  }
  auto root = MustRun(Installed("bin/cvxctl"), {"--help"});
  Lines want = {"cvxctl.1.gz", "cvxctl-sandbox.1.gz"};
  for (const std::string& cmd : Listed(root.out, "Commands:"))
    want.push_back("cvxctl-" + cmd + ".1.gz");
  ASSERT_GT(want.size(), 5u);
  EXPECT_EQ(Sorted(ListDir(Installed("share/man/man1"))), Sorted(want));
}

TEST_F(InstallTest, ManualPagesRenderWithoutWarningsAndDescribeEveryFlag) {
  if (::access("/usr/bin/man", X_OK) != 0) {
    GTEST_SKIP() << "man is not installed (scripts/setup.sh installs man-db)";
  }
  for (const std::string& page : ListDir(Installed("share/man/man1"))) {
    auto r = MustRun("/usr/bin/man", {"--warnings", "-l", Installed("share/man/man1/" + page)},
                     {"MANWIDTH=80", "LC_ALL=C.UTF-8", "MAN_KEEP_FORMATTING"});
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"}) {
      EXPECT_NE(r.out.find("\n" + std::string(section) + "\n"), std::string::npos)
          << page << ": " << section;
    }
  }

  // Every flag a help page lists is on its manual page, with the variable
  // that sets it instead and its description as the tool prints it.
  struct Case {
    std::string page;
    Lines words;
  };
  for (const Case& c :
       {Case{"cvxctl-apply.1.gz", {"apply"}}, Case{"cvxctl-get.1.gz", {"get", "nodes"}},
        Case{"cvxctl-setup.1.gz", {"setup"}}, Case{"cvxctl-setup.1.gz", {"setup", "gen"}}}) {
    Lines args = c.words;
    args.push_back("--help");
    auto help = MustRun(Installed("bin/cvxctl"), args);
    auto man = MustRun("/usr/bin/man", {"-l", Installed("share/man/man1/" + c.page)},
                       {"MANWIDTH=200", "LC_ALL=C.UTF-8", "MAN_KEEP_FORMATTING"});
    const Lines lines = SplitLines(help.out);
    std::size_t flags = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); i++) {
      if (!lines[i].starts_with("    --")) continue;
      flags++;
      std::string flag = Trim(lines[i]);
      flag = flag.substr(0, flag.find(' '));
      std::string env = "CORVANIX_" + flag.substr(2);
      for (char& ch : env)
        ch = ch == '.' || ch == '-'
                 ? '_'
                 : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      const std::size_t at = man.out.find("\n       " + flag);
      ASSERT_NE(at, std::string::npos) << c.page << ": " << flag;
      const std::size_t env_at = man.out.find("Environment: " + env + "\n", at);
      EXPECT_NE(env_at, std::string::npos) << c.page << ": " << flag;
      EXPECT_NE(man.out.find(Trim(lines[i + 1]), env_at), std::string::npos)
          << c.page << ": " << flag;
    }
    EXPECT_GT(flags, 0u) << c.page;
  }
}

// The command lines of the examples use only flags that their commands
// take, so that a renamed flag cannot leave a page showing the old one.
TEST_F(InstallTest, ExamplesUseFlagsTheCommandsHave) {
  const char* src = std::getenv("CVX_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const std::string dir = std::string(src) + "/src/completion/examples";
  std::size_t checked = 0;
  for (const std::string& file : ListDir(dir)) {
    auto text = pathutil::ReadFile(dir + "/" + file);
    ASSERT_TRUE(text) << text.error().message();
    for (const std::string& line : SplitLines(*text)) {
      std::istringstream words(line);
      std::string program;
      words >> program;
      if (program != "cvxctl" && program != "cvxctl-sandbox") continue;
      Lines command, flags;
      bool in_flags = false;
      for (std::string w; words >> w;) {
        if (w == ">" || w == "&" || w == "|") break;
        if (w.starts_with("-")) in_flags = true;
        if (w.starts_with("--")) flags.push_back(w.substr(0, w.find('=')));
        if (!in_flags) command.push_back(w);
      }
      command.push_back("--help");
      auto help = MustRun(Installed("bin/" + program), command);
      ASSERT_EQ(help.status, 0) << file << ": " << line;
      for (const std::string& flag : flags) {
        EXPECT_NE(help.out.find(" " + flag + " "), std::string::npos) << file << ": " << line;
      }
      checked++;
    }
  }
  EXPECT_GT(checked, 20u);
}

// Runs the bash completion function that bash-completion loads for cvxctl
// on `words` (the last is the word under the cursor), from the folder
// `cwd`. Returns the candidates, sorted.
const char kBashDriver[] = R"(
source /usr/share/bash-completion/bash_completion || exit 3
__load_completion cvxctl || exit 4
spec=$(complete -p cvxctl) || exit 5
fn=${spec#*-F }
fn=${fn%% *}
cd "$1" || exit 6
shift
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$fn" cvxctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

struct CompletionCase {
  std::string label;
  Lines words;  // after "cvxctl"; the last one is being completed
  Lines want;   // the candidates, sorted
};

class CompletionTest : public InstallTest {
 protected:
  const Lines formats_ = Sorted({"json", "yaml", "toml", "text"});

  std::vector<CompletionCase> Cases() {
    Lines resources = Sorted(Help({"get"}));
    EXPECT_GT(resources.size(), 5u);
    EXPECT_NE(std::find(resources.begin(), resources.end(), "n"), resources.end());
    Lines clusters = Clusters();
    // Only NAME.yaml files are profiles: not "notes", "staging.yml" or the
    // temporary file of an interrupted write.
    EXPECT_EQ(clusters, Sorted({"prod", "staging", "two.dots"}));
    return {
        {"command", {"g"}, {"get"}},
        {"hidden command left out", {"sup"}, {"support-dump"}},
        {"resources", {"get", ""}, resources},
        {"flag", {"get", "nodes", "--f"}, {"--format"}},
        {"flags of apply", {"apply", "--d"}, {"--diff", "--dry-run"}},
        {"formats", {"get", "nodes", "--format", ""}, formats_},
        {"formats of another command",
         {"get", "sc", "--format", ""},
         Sorted({"json", "yaml", "toml"})},
        {"clusters", {"get", "nodes", "--cluster", ""}, clusters},
        {"clusters by prefix", {"backup", "--cluster", "st"}, {"staging"}},
        {"files", {"backup", "--output", "b"}, {"backup-1.tar", "bundle.zip"}},
        {"nothing after a leaf", {"get", "nodes", ""}, {}},
    };
  }
};

TEST_F(CompletionTest, Bash) {
  if (::access("/usr/share/bash-completion/bash_completion", R_OK) != 0) {
    GTEST_SKIP() << "bash-completion is not installed (scripts/setup.sh installs it)";
  }
  auto cases = Cases();
  // Where "=" breaks words, as it does by default, "--format=y" reaches the
  // function as three words.
  cases.push_back({"value after =", {"get", "nodes", "--format", "=", "y"}, {"yaml"}});
  cases.push_back({"empty value after =", {"get", "nodes", "--format", "="}, formats_});
  cases.push_back({"program name repeated", {"cvxctl", "ap"}, {"apply"}});
  for (const CompletionCase& c : cases) {
    Lines args = {"--norc", "--noprofile", "-c", kBashDriver, "bash", home_ / "work", "cvxctl"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto r = MustRun("/bin/bash", args, ShellEnv());
    EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
    EXPECT_EQ(Sorted(SplitLines(r.out)), c.want) << c.label;
  }
}

TEST_F(CompletionTest, Fish) {
  if (::access("/usr/bin/fish", X_OK) != 0) {
    GTEST_SKIP() << "fish is not installed (scripts/setup.sh installs it)";
  }
  auto cases = Cases();
  cases.push_back({"value after =", {"get", "nodes", "--format=y"}, {"--format=yaml"}});
  for (const CompletionCase& c : cases) {
    std::string line = "cvxctl";
    for (const std::string& w : c.words) line += " " + w;
    auto r =
        MustRun("/usr/bin/fish",
                {"-c", "cd $argv[1]; and complete --do-complete=$argv[2]", home_ / "work", line},
                ShellEnv());
    EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
    Lines got;
    for (const std::string& candidate : SplitLines(r.out)) {
      got.push_back(candidate.substr(0, candidate.find('\t')));
    }
    EXPECT_EQ(Sorted(got), c.want) << c.label;
  }
}

// An interactive shell in a detached tmux session of its own, driven by
// keys; its screen is read back. Waits are bounded polls of the screen.
class Tmux {
 public:
  // The server listens on `socket`, a path in the test's own folder.
  Tmux(std::string socket, std::vector<std::string> env)
      : socket_(std::move(socket)), env_(std::move(env)) {}
  ~Tmux() { (void)cvxtest::Run("/usr/bin/tmux", {"-S", socket_, "kill-server"}, {.env = env_}); }

  bool Command(const Lines& args) {
    Lines all = {"-S", socket_};
    all.insert(all.end(), args.begin(), args.end());
    auto r = cvxtest::Run("/usr/bin/tmux", all, {.env = env_});
    if (r && r->status == 0) {
      screen_ = r->out;
      return true;
    }
    return false;
  }

  // Waits until `done` holds for the screen, for at most `limit`.
  template <class Pred>
  bool WaitFor(Pred done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Command({"capture-pane", "-p", "-t", "t"}) && done(SplitLines(screen_))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  const std::string& screen() const { return screen_; }

 private:
  std::string socket_;
  std::vector<std::string> env_;
  std::string screen_;
};

// The words on the screen below the command line.
std::set<std::string> Listing(const Lines& screen) {
  std::set<std::string> words;
  for (std::size_t i = 1; i < screen.size(); i++) {
    std::istringstream in(screen[i]);
    for (std::string w; in >> w;) words.insert(w);
  }
  return words;
}

TEST_F(CompletionTest, Zsh) {
  if (::access("/usr/bin/zsh", X_OK) != 0 || ::access("/usr/bin/tmux", X_OK) != 0) {
    GTEST_SKIP() << "zsh or tmux is not installed (scripts/setup.sh installs them)";
  }
  ASSERT_TRUE(home_.Write("zdot/.zshrc", "fpath=(" + Installed("share/zsh/site-functions") +
                                             " $fpath)\n"
                                             "autoload -Uz compinit && compinit -u -D\n"
                                             "cd " +
                                             home_ / "work" +
                                             "\n"
                                             "PS1='> '\n"));
  std::vector<std::string> env = ShellEnv();
  env.push_back("ZDOTDIR=" + home_ / "zdot");

  // One shell for every case (starting zsh with compinit takes seconds on a
  // busy machine); the screen is cleared between cases.
  Tmux tmux(home_ / "tmux.sock", env);
  ASSERT_TRUE(tmux.Command({"new-session", "-d", "-s", "t", "-x", "200", "-y", "50", "zsh"}));
  auto prompt_only = [](const Lines& screen) {
    return !screen.empty() && TrimRight(screen[0]) == ">" && Listing(screen).empty();
  };
  ASSERT_TRUE(tmux.WaitFor(prompt_only, std::chrono::seconds(60))) << tmux.screen();
  for (const CompletionCase& c : Cases()) {
    if (c.want.empty()) continue;  // nothing to see on a screen
    std::string line = "cvxctl";
    for (const std::string& w : c.words) line += " " + w;
    ASSERT_TRUE(tmux.Command({"send-keys", "-t", "t", "-l", line}));
    ASSERT_TRUE(tmux.Command({"send-keys", "-t", "t", "Tab"}));
    if (c.want.size() == 1) {
      // A single candidate completes the word in place.
      std::string completed = "> cvxctl";
      for (std::size_t i = 0; i + 1 < c.words.size(); i++) completed += " " + c.words[i];
      completed += " " + c.want[0];
      EXPECT_TRUE(tmux.WaitFor([&](const Lines& screen) {
        return !screen.empty() && TrimRight(screen[0]) == completed;
      })) << c.label
          << "\n"
          << tmux.screen();
    } else {
      EXPECT_TRUE(tmux.WaitFor([&](const Lines& screen) {
        const auto listed = Listing(screen);
        return std::all_of(c.want.begin(), c.want.end(),
                           [&](const std::string& w) { return listed.contains(w); });
      })) << c.label
          << "\n"
          << tmux.screen();
      EXPECT_FALSE(Listing(SplitLines(tmux.screen())).contains("config")) << c.label;
    }
    ASSERT_TRUE(tmux.Command({"send-keys", "-t", "t", "C-c"}));
    ASSERT_TRUE(tmux.Command({"send-keys", "-t", "t", "-l", "clear"}));
    ASSERT_TRUE(tmux.Command({"send-keys", "-t", "t", "Enter"}));
    ASSERT_TRUE(tmux.WaitFor(prompt_only)) << tmux.screen();
  }
}

}  // namespace
