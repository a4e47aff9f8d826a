// backup, restore, recover, support-dump and the support commands run as the
// built program against a sandbox controller running in this test (over its
// Unix socket, and over loopback with mutual TLS from a profile): the files
// they write (names, modes, content), what they print, and what the sandbox
// was asked. A scripted controller stands in where a call must hang.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "client/api.grpc.pb.h"
#include "pathutil/pathutil.h"
#include "sandbox/test_sandbox.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using cvxtest::ProcessResult;
using cvxtest::TempDir;

// The complete standard-error text expected of a failed command: the command's name and the
// message on one line ending in a newline.
std::string ErrorLine(const std::string& command, const std::string& text) {
  return "cvxctl encountered an error: command " + command + " error: " + text + "\n";
}

// Takes a by value, appends b and returns it, so a caller can build an argument list such as
// backup plus the socket flags in one expression.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Permission bits only: masking with 07777 drops the file-type bits, so a regular file created
// 0600 gives 0600; a failed stat gives 0, which no check here expects.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The entry names of an archive file of the given kind.
std::vector<std::string> EntriesOf(const std::string& path, archives::Type type) {
  std::vector<std::string> names;
  // The reader is chosen by the given type; if it cannot be opened, that is recorded as a test
  // failure and the list comes back empty.
  auto reader = archives::NewReaderFromFile(path, type);
  if (!reader) {
    ADD_FAILURE() << path << ": " << reader.error().message();
    return names;
  }
  // ReadNext yields an error, an empty value once the archive ends, or the next entry; an error is
  // recorded as a failure and stops the listing early, keeping the names read so far.
  for (;;) {
    auto next = (*reader)->ReadNext();
    if (!next) {
      ADD_FAILURE() << path << ": " << next.error().message();
      break;
    }
    if (!*next) break;
    names.push_back((*next)->name);
  }
  return names;
}

// Whether `path` is one whole gzip stream and nothing else.
bool IsWholeGzip(const std::string& path) {
  // The path sits in single quotes for the shell, so it must not contain a quote itself; 2>&1
  // sends gzip's complaints into the same pipe.
  const std::string command = "gzip -t '" + path + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  std::string output;
  char buf[256];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
  // pclose returns gzip's exit status, zero when the stream tested whole; any text gzip printed
  // counts as a separate failure, since gzip -t prints nothing when it succeeds.
  const int status = pclose(p);
  EXPECT_EQ(output, "") << path;
  return status == 0;
}

// A sandbox controller for cluster "demo", serving on a Unix socket and on
// 127.0.0.1 with mutual TLS, and a configuration directory whose profile
// "demo" reaches it. The sandbox's data directory may be seeded before
// Start.
class Cluster {
 public:
  // With tls false, the sandbox starts without a bundle and no profile is written, so only the
  // Unix socket reaches it.
  explicit Cluster(bool tls = true) : tls_(tls) {}

  void Start() {
    // Fresh material for cluster demo; both the sandbox's bundle and the client profile are made
    // from it.
    const auto material = sandbox::testing::ClusterMaterial::Generate("demo");
    if (tls_) material.WriteBundle(sandbox_.dir / "bundle.zip");
    sandbox_.Start(tls_ ? sandbox_.dir / "bundle.zip" : "");
    // Start reports its problems as fatal test failures; returning here keeps a profile from being
    // stored for a sandbox that did not start.
    if (::testing::Test::HasFatalFailure()) return;
    if (tls_) {
      ASSERT_TRUE(
          material.Profile("demo", {"127.0.0.1"}, sandbox_.port()).Store(home() + "/demo.yaml"));
    }
  }

  std::string home() const { return sandbox_.dir / "home"; }
  std::string data() const { return sandbox_.dir / "data"; }
  // Flags that send a command to the sandbox's Unix socket rather than through a profile; Join
  // appends them after the command's own arguments.
  std::vector<std::string> Socket() const { return {"--socket", sandbox_.dir / "cvx.sock"}; }
  // The calls the sandbox served, one line each.
  std::string CallLog() const { return sandbox_.dir.Read("data/sandbox.log"); }
  // Returns false when the write fails, which every caller asserts against.
  bool Seed(const std::string& file, const std::string& bytes) const {
    return sandbox_.dir.Write("data/" + file, bytes);
  }
  std::string Data(const std::string& file) const { return sandbox_.dir.Read("data/" + file); }

  // Runs the built program with CORVANIX_HOME set to home(), added to whatever environment the
  // options already carry. A missing program or a failed launch becomes a test failure and an
  // empty ProcessResult.
  ProcessResult Cvxctl(const std::vector<std::string>& args,
                       cvxtest::RunOptions options = {}) const {
    auto program = cvxtest::Cvxctl();
    if (!program) {
      ADD_FAILURE() << program.error().message();
      return {};
    }
    options.env.push_back("CORVANIX_HOME=" + home());
    auto result = cvxtest::Run(*program, args, options);
    if (!result) {
      ADD_FAILURE() << result.error().message();
      return {};
    }
    return *result;
  }

 private:
  bool tls_;
  sandbox::testing::RunningSandbox sandbox_;
};

// Overlapping matches count too: each search restarts one character past the last match, so Count
// of aa in aaa is 2.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The expected exit status follows from the expected error: 0 when none is expected, 1 otherwise,
// so no case can expect both error text and success.
void ExpectRun(const ProcessResult& got, const std::string& out, const std::string& err,
               const std::string& label) {
  EXPECT_EQ(got.out, out) << label;
  EXPECT_EQ(got.err, err) << label;
  EXPECT_EQ(got.status, err.empty() ? 0 : 1) << label;
}

// `text` as a regular expression that matches it literally.
std::string Escape(const std::string& text) {
  // Puts a backslash before each metacharacter, $& standing for the matched character; for example
  // b.tar becomes b\.tar.
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// A time-stamped file name as a regex: four digits, two, and two joined by dashes, then a T and
// six more digits.
const std::string kStamp = R"(\d{4}-\d\d-\d\dT\d{6})";

TEST(BackupProcessTest, WritesTheArchiveWhereTheOutputSays) {
  Cluster cluster;
  // Seeded before Start, static.json is the single entry every archive in these cases must hold.
  ASSERT_TRUE(cluster.Seed("static.json", R"({"entryPoints":{}})"));
  ASSERT_NO_FATAL_FAILURE(cluster.Start());

  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string file;  // as printed, relative to the working directory; a regex
    archives::Type type;
  };
  // The first case goes through the TLS profile and the others through the socket. The last case
  // needs backups/daily to be created and gets a stamped name because the output ends in a
  // separator.
  const Case cases[] = {
      {"defaults, over TLS", {"--cluster", "demo"}, "corvanix-backup\\.tar", archives::kTar},
      {"output ending in .tar", Join({"--output", "b.tar"}, cluster.Socket()), "b\\.tar",
       archives::kTar},
      {"zip with the default output", Join({"--archivetype", "zip"}, cluster.Socket()),
       "corvanix-backup\\.zip", archives::kZip},
      {"a directory to create, trailing separator",
       Join({"--output", "backups/daily/"}, cluster.Socket()), "backups/daily/" + kStamp + "\\.tar",
       archives::kTar},
  };
  for (const Case& c : cases) {
    TempDir work;
    // A fresh working directory per case, so the listing afterwards shows only what that run
    // wrote.
    const ProcessResult got = cluster.Cvxctl(Join({"backup"}, c.args), {.dir = work.path()});
    EXPECT_EQ(got.err, "") << c.label;
    EXPECT_EQ(got.status, 0) << c.label;
    std::smatch m;
    const std::regex want(
        "Running cluster backup\\.\\.\\.ok\n"
        "✔ Successfully generated backup archive (" +
        c.file + ")\n");
    // The group captures the path exactly as printed, relative to the working directory; the
    // entries and mode are then read from that path below work.
    ASSERT_TRUE(std::regex_match(got.out, m, want)) << c.label << ": " << got.out;
    const std::string path = work / m[1].str();
    EXPECT_EQ(EntriesOf(path, c.type), std::vector<std::string>{"static.json"}) << c.label;
    EXPECT_EQ(ModeOf(path), 0600u) << c.label;
    // Nothing else beside it: no temporary file left.
    const std::string dir = m[1].str().substr(0, m[1].str().rfind('/') + 1);
    EXPECT_EQ(work.List(dir).size(), 1u) << c.label;
  }
}

TEST(BackupProcessTest, Failures) {
  Cluster cluster(false);
  ASSERT_NO_FATAL_FAILURE(cluster.Start());
  TempDir work;

  // The cluster judges the archive type.
  ExpectRun(cluster.Cvxctl(Join({"backup", "--archivetype", "TAR"}, cluster.Socket()),
                           {.dir = work.path()}),
            "Running cluster backup...ko\n",
            ErrorLine("backup",
                      "unable to download backup: unable to backup: rpc error: code = "
                      "InvalidArgument desc = unknown archive type \"TAR\""),
            "type");
  // Exactly one Backup call reached the sandbox: the uppercase type was passed on as typed and
  // refused there, not by the command.
  EXPECT_EQ(Count(cluster.CallLog(), " Backup from "), 1u) << cluster.CallLog();
  // The refused download created nothing in the working directory, not even a temporary file.
  EXPECT_EQ(work.List(), std::vector<std::string>{});

  // No profile and no local socket: nothing printed before the error.
  ExpectRun(cluster.Cvxctl({"backup", "--cluster", "elsewhere"}, {.dir = work.path()}), "",
            ErrorLine("backup", "unable to find config \"" + cluster.home() +
                                    "/elsewhere.yaml\" and failed to connect to socket: unable "
                                    "to find a valid socket"),
            "no cluster");
  // A connection failure likewise leaves the directory empty.
  EXPECT_EQ(work.List(), std::vector<std::string>{});
}

// A write that fails half-way (a file-size limit, as a full disk would)
// leaves the earlier backup as it was and no partial file; the next good run
// replaces it, readable by its owner only even though the old one was not.
TEST(BackupProcessTest, AFailedWriteKeepsTheEarlierFile) {
  Cluster cluster(false);
  // Padding that compresses poorly, so that the support dump is large too.
  std::string pad;
  // A 32-bit multiply-add recurrence from a fixed start picks the characters, so the padding is
  // the same on every run yet compresses poorly; the loop stops at 16384 characters.
  for (std::uint32_t x = 1; pad.size() < 16384;) {
    x = x * 1103515245 + 12345;
    // (x >> 16) % 36 uses the higher bits of the state as an index from 0 to 35 into the 36
    // letters and digits.
    pad += "abcdefghijklmnopqrstuvwxyz0123456789"[(x >> 16) % 36];
  }
  // The padding sits inside a JSON string, so static.json stays valid JSON.
  ASSERT_TRUE(cluster.Seed("static.json", "{\"pad\":\"" + pad + "\"}"));
  ASSERT_NO_FATAL_FAILURE(cluster.Start());

  struct Case {
    const char* label;
    std::string command;
    std::string file;
    std::string step_lines;  // before the error
  };
  // The support dump's collecting step succeeds before its save step fails, so it prints two step
  // lines where backup prints its single failed one.
  const Case cases[] = {
      {"backup", "backup", "corvanix-backup.tar", "Running cluster backup...ko\n"},
      {"support dump", "support-dump", "corvanix-support-dump.tar.gz",
       "Collecting support information...ok\nSaving archive file...ko\n"},
  };
  for (const Case& c : cases) {
    TempDir work;
    ASSERT_TRUE(work.Write(c.file, "an earlier archive"));
    // The earlier file is made readable by all (0644), so the 0600 check after the good run shows
    // that the replacement carries its own mode.
    ASSERT_EQ(::chmod((work / c.file).c_str(), 0644), 0);

    // A 4096-byte file-size limit on the process makes the write fail part way through the
    // archive.
    const ProcessResult failed = cluster.Cvxctl(Join({c.command}, cluster.Socket()),
                                                {.file_size_limit = 4096, .dir = work.path()});
    EXPECT_EQ(failed.status, 1) << c.label;
    EXPECT_EQ(failed.out, c.step_lines) << c.label;
    // The temporary file beside the target has a random name.
    const std::string line =
        ErrorLine(c.command, "unable to save the generated archive: unable to write file: write ." +
                                 c.file + ".tmp-@: file too large");
    // The expected line is split at the at sign: each side is matched literally through Escape,
    // and [0-9a-f]+ stands for the random suffix between them.
    const auto at = line.find('@');
    EXPECT_TRUE(std::regex_match(failed.err, std::regex(Escape(line.substr(0, at)) + "[0-9a-f]+" +
                                                        Escape(line.substr(at + 1)))))
        << c.label << ": " << failed.err;
    // Only the earlier file remains, and its content is untouched.
    EXPECT_EQ(work.List(), std::vector<std::string>{c.file}) << c.label;
    EXPECT_EQ(work.Read(c.file), "an earlier archive") << c.label;

    // The same command without the limit must now succeed.
    const ProcessResult good =
        cluster.Cvxctl(Join({c.command}, cluster.Socket()), {.dir = work.path()});
    EXPECT_EQ(good.status, 0) << c.label << ": " << good.err;
    EXPECT_EQ(work.List(), std::vector<std::string>{c.file}) << c.label;
    // More than 8192 bytes, twice the failed run's limit, shows that a whole new archive replaced
    // the short earlier content.
    EXPECT_GT(work.Read(c.file).size(), 8192u) << c.label;
    EXPECT_EQ(ModeOf(work / c.file), 0600u) << c.label;
  }
}

// An output path with a leading "~" lands below the account's home
// directory, whatever HOME says, and the path written is the one reported.
TEST(BackupProcessTest, ATildeOutputIsBelowTheHomeDirectory) {
  Cluster cluster(false);
  ASSERT_NO_FATAL_FAILURE(cluster.Start());
  // The account's home as pathutil::HomeDir reports it; the runs below point HOME elsewhere, so a
  // file landing here shows that HOME was not used.
  auto home = pathutil::HomeDir();
  ASSERT_TRUE(home);
  std::string below = *home + "/.cvxctl-backup-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, making a fresh directory under the real home; an
  // unwritable home skips the test instead of failing it.
  if (::mkdtemp(below.data()) == nullptr) GTEST_SKIP() << "the home directory is not writable";
  // The same directory spelled with a tilde: for home H and directory
  // H/.cvxctl-backup-test-ab12cd, the substring starting one past H's length drops the slash,
  // giving ~/.cvxctl-backup-test-ab12cd.
  const std::string typed = "~/" + below.substr(home->size() + 1);

  struct Case {
    std::string command;
    std::string output;  // typed, below `typed`
    std::string line;    // the success line, before the path
    std::string file;    // a regex, below `below`
  };
  // Backup's output ends in a separator, so a stamped tar name is made in a new x directory;
  // support-dump's output has no extension and gets .tar.gz added in a new dumps directory.
  const Case cases[] = {
      {"backup", "/x/", "Running cluster backup...ok\n✔ Successfully generated backup archive ",
       "x/" + kStamp + "\\.tar"},
      {"support-dump", "/dumps/case1",
       "Collecting support information...ok\nSaving archive file...ok\n  > ✔ Successfully "
       "generated support file ",
       "dumps/case1\\.tar\\.gz"},
  };
  for (const Case& c : cases) {
    TempDir work;
    const ProcessResult got =
        cluster.Cvxctl(Join({c.command, "--output", typed + c.output}, cluster.Socket()),
                       {.env = {"HOME=" + (work / "home")}, .dir = work.path()});
    EXPECT_EQ(got.err, "") << c.command;
    EXPECT_EQ(got.status, 0) << c.command;
    std::smatch m;
    // The success line must report the expanded path under the real home, not the tilde as typed.
    ASSERT_TRUE(std::regex_match(got.out, m,
                                 std::regex(Escape(c.line + below + "/") + "(" + c.file + ")\n")))
        << c.command << ": " << got.out;
    // ModeOf gives 0 when stat fails, so any larger value shows the file exists below the real
    // home.
    EXPECT_GT(ModeOf(below + "/" + m[1].str()), 0u) << c.command;
    // Neither a folder named "~" nor anything under HOME.
    EXPECT_EQ(work.List(), std::vector<std::string>{}) << c.command;
  }
  std::filesystem::remove_all(below);
}

// A file-size limit set by the shell (SIGXFSZ at its default action, which
// would kill the process) makes the write fail as an error: the temporary
// file goes and the earlier file stays.
TEST(BackupProcessTest, AShellFileSizeLimitIsAnError) {
  Cluster cluster(false);
  std::string pad;
  // 65536 bytes of the same padding as above, far more than the shell's limit of 16 blocks lets
  // the file grow to.
  for (std::uint32_t x = 1; pad.size() < 65536;) {
    x = x * 1103515245 + 12345;
    pad += "abcdefghijklmnopqrstuvwxyz0123456789"[(x >> 16) % 36];
  }
  ASSERT_TRUE(cluster.Seed("static.json", "{\"pad\":\"" + pad + "\"}"));
  ASSERT_NO_FATAL_FAILURE(cluster.Start());
  auto program = cvxtest::Cvxctl();
  ASSERT_TRUE(program);
  TempDir work;
  ASSERT_TRUE(work.Write("corvanix-backup.tar", "an earlier archive"));
  // The shell sets the limit and then execs cvxctl in its place, with $0 as the program and $@ as
  // the rest. cvxctl inherits the limit and the default SIGXFSZ action as a shell would leave
  // them.
  auto got = cvxtest::Run(
      "/bin/sh",
      Join({"-c", "ulimit -f 16 && exec \"$0\" \"$@\"", *program, "backup"}, cluster.Socket()),
      {.env = {"CORVANIX_HOME=" + cluster.home()}, .dir = work.path()});
  ASSERT_TRUE(got) << got.error().message();
  // No signal: the process was not killed by SIGXFSZ but returned status 1 with the error.
  EXPECT_EQ(got->signal, 0);
  EXPECT_EQ(got->status, 1);
  EXPECT_EQ(got->out, "Running cluster backup...ko\n");
  // Only the end of the error line is checked, since the temporary file's name is random.
  EXPECT_NE(got->err.find(": file too large\n"), std::string::npos) << got->err;
  // The earlier file alone remains, and its content is unchanged.
  EXPECT_EQ(work.List(), std::vector<std::string>{"corvanix-backup.tar"});
  EXPECT_EQ(work.Read("corvanix-backup.tar"), "an earlier archive");
}

// Runs cvxctl with `args` on a terminal (a pseudo-terminal for both output
// streams) in `dir`, with `env` added; what the terminal received.
std::string RunOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::string& dir) {
  auto program = cvxtest::Cvxctl();
  if (!program) {
    ADD_FAILURE() << program.error().message();
    return {};
  }
  // argv holds pointers into argv_s, which must stay alive and unmoved until execv; the trailing
  // null ends the list.
  std::vector<std::string> argv_s = Join({*program}, args);
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  // forkpty gives the child the pseudo-terminal as its standard streams and gives the parent the
  // master end, from which everything written can be read.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // In the child, exit 126 marks a failed chdir and 127 a failed execv; the exit-status check
    // after waitpid catches both.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    // putenv keeps the given pointer rather than a copy; the strings in env stay in the child's
    // memory until execv replaces it.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  EXPECT_GT(pid, 0);
  std::string got;
  // Reading stops when the terminal closes or after 60 seconds; poll waits at most 100 ms, so the
  // deadline is checked even when no output comes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once the child's side is closed
      got.append(buf, static_cast<std::size_t>(n));
    } else if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "timed out: " << got;
      break;
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only a normal exit with status 0 passes, so every run through here must succeed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
  return got;
}

// On a terminal, transfers draw a progress line after the step's label and
// erase it, leaving the lines as they are without it; NO_COLOR and
// TERM=dumb turn it off. (Without a terminal, the other tests find nothing
// on standard error.)
TEST(TransferProcessTest, AProgressLineOnATerminal) {
  Cluster cluster(false);
  ASSERT_TRUE(cluster.Seed("static.json", R"({"entryPoints":{}})"));
  ASSERT_NO_FATAL_FAILURE(cluster.Start());
  TempDir work;
  const std::string home = "CORVANIX_HOME=" + cluster.home();
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool progress;
    std::string lines;  // colours left out
  };
  // The pseudo-terminal turns each newline into a carriage return and a newline, so the expected
  // lines end in both.
  const std::string backup_line =
      "Running cluster backup...ok\r\n✔ Successfully generated backup "
      "archive b.tar\r\n";
  // Three commands under TERM=xterm must draw, while NO_COLOR and TERM=dumb must not. All must
  // leave the same lines once drawings and colours are removed. The cases run in order in one
  // directory, so restore reads the b.tar that backup wrote.
  const Case cases[] = {
      {"backup",
       Join({"backup", "--output", "b.tar"}, cluster.Socket()),
       {"TERM=xterm"},
       true,
       backup_line},
      {"restore",
       Join({"restore", "--backup", "b.tar", "--force"}, cluster.Socket()),
       {"TERM=xterm"},
       true,
       "Running cluster restore...ok\r\n✔ Successfully restored from previous backup b.tar\r\n"},
      {"support-dump",
       Join({"support-dump", "--output", "d"}, cluster.Socket()),
       {"TERM=xterm"},
       true,
       "Collecting support information...ok\r\nSaving archive file...ok\r\n  > ✔ Successfully "
       "generated support file d.tar.gz\r\n"},
      {"NO_COLOR",
       Join({"backup", "--output", "b.tar"}, cluster.Socket()),
       {"TERM=xterm", "NO_COLOR=1"},
       false,
       backup_line},
      {"TERM=dumb",
       Join({"backup", "--output", "b.tar"}, cluster.Socket()),
       {"TERM=dumb"},
       false,
       backup_line},
  };
  // One drawing: escape 7, a space, text without escapes, an erase to the end of the line, then
  // escape 8.
  static const std::regex drawn(
      "\x1b"
      "7 [^\x1b]*\x1b\\[K\x1b"
      "8");
  // A lone erase, as left behind once the drawings are removed.
  static const std::regex erased("\x1b\\[K");
  // Colour and style codes: an escape, a bracket, digits and semicolons, then m.
  static const std::regex colour("\x1b\\[[0-9;]*m");
  for (const Case& c : cases) {
    const std::string got = RunOnTerminal(c.args, Join({home}, c.env), work.path());
    std::smatch first;
    // regex_search stops at the first drawing, and only that one is checked for counts.
    const bool drew = std::regex_search(got, first, drawn);
    EXPECT_EQ(drew, c.progress) << c.label << ": " << testing::PrintToString(got);
    // Bytes so far of the archive's size.
    static const std::regex counts(
        "\x1b"
        "7 [0-9.]+ (B|KiB) of [0-9.]+ (B|KiB) \\([0-9]+%\\).*");
    if (drew) {
      EXPECT_TRUE(std::regex_match(first.str(), counts)) << c.label << ": " << first.str();
    }
    // With the drawings removed, an erase remains exactly when a progress line was used, so a case
    // without drawings must show no erase either.
    std::string rest = std::regex_replace(got, drawn, "");
    EXPECT_EQ(rest.find("\x1b[K") == std::string::npos, !c.progress) << c.label;
    // Once erases and colour codes are stripped, what is left must be the plain step lines.
    rest = std::regex_replace(std::regex_replace(rest, erased, ""), colour, "");
    EXPECT_EQ(rest, c.lines) << c.label << ": " << testing::PrintToString(got);
  }
}

// A controller whose downloads hang until the caller gives up; `Entered`
// tells when a call has arrived.
class HangingController final : public API::Service {
 public:
  // Both downloads go to Hang and never fill in a response.
  grpc::Status Backup(grpc::ServerContext* ctx, const BackupRequest*, BackupResponse*) override {
    return Hang(ctx);
  }
  grpc::Status SupportDump(grpc::ServerContext* ctx, const google::protobuf::Empty*,
                           SupportDumpResponse*) override {
    return Hang(ctx);
  }

  // Whether a call arrived within the time given.
  bool Entered(std::chrono::seconds timeout) {
    std::unique_lock lock(mu_);
    // The predicate form returns true at once if a call arrived before waiting began, and false
    // only when the timeout passes with no call.
    return cv_.wait_for(lock, timeout, [&] { return entered_; });
  }

 private:
  grpc::Status Hang(grpc::ServerContext* ctx) {
    {
      std::lock_guard lock(mu_);
      // entered_ is set under the lock before notifying, so a waiter either sees it on its check
      // or is woken.
      entered_ = true;
    }
    cv_.notify_all();
    // Bounded: the test fails long before, should the cancellation not come.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 5 ms for the client's cancellation; after 60 seconds the call ends even without
    // one.
    while (!ctx->IsCancelled() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The test does not check this status or its message: the client reports its own cancellation.
    return grpc::Status(grpc::StatusCode::CANCELLED, "gone");
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
};

// Ctrl-C while the archive is downloading ends the command with the call's
// cancellation and removes or replaces nothing.
TEST(BackupProcessTest, AnInterruptMidDownloadKeepsTheEarlierFile) {
  struct Case {
    std::string command;
    std::string file;
    std::string out;
    std::string error;
  };
  // Each case expects only its command's first step to fail, with the cancelled call's error.
  const Case cases[] = {
      {"backup", "corvanix-backup.tar", "Running cluster backup...ko\n",
       "unable to download backup: unable to backup: rpc error: code = Canceled desc = context "
       "canceled"},
      {"support-dump", "corvanix-support-dump.tar.gz", "Collecting support information...ko\n",
       "unable to retrieve support data: rpc error: code = Canceled desc = context canceled"},
  };
  for (const Case& c : cases) {
    TempDir work;
    HangingController controller;
    grpc::ServerBuilder builder;
    // A server for the hanging controller on a socket inside this case's directory, without
    // credentials.
    builder.AddListeningPort("unix:" + (work / "c.sock"), grpc::InsecureServerCredentials());
    builder.RegisterService(&controller);
    auto server = builder.BuildAndStart();
    ASSERT_TRUE(server);
    // The earlier archive is placed in out/, the command's working directory, under the name the
    // command would write.
    ASSERT_TRUE(work.Write("out/" + c.file, "an earlier archive"));

    auto program = cvxtest::Cvxctl();
    ASSERT_TRUE(program);
    std::promise<pid_t> started;
    auto pid = started.get_future();
    // Run blocks until the process ends, so it runs on another thread; started hands the pid to
    // this thread as soon as the process exists.
    auto run = std::async(std::launch::async, [&] {
      return cvxtest::Run(*program, {c.command, "--socket", work / "c.sock"},
                          {.env = {"CORVANIX_HOME=" + (work / "home")},
                           .timeout = std::chrono::seconds(30),
                           .dir = work / "out",
                           .started = [&](pid_t p) { started.set_value(p); }});
    });
    ASSERT_EQ(pid.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The call has reached the controller: the command made its context
    // (SIGINT no longer kills it) before connecting.
    ASSERT_TRUE(controller.Entered(std::chrono::seconds(30))) << c.command;
    // SIGINT goes to the process, which must end the download through its context rather than by
    // the signal's default action.
    ASSERT_EQ(::kill(pid.get(), SIGINT), 0);
    // get waits for the process to end, bounded by Run's 30-second timeout.
    auto got = run.get();
    ASSERT_TRUE(got) << got.error().message();
    ExpectRun(*got, c.out, ErrorLine(c.command, c.error), c.command);
    // Nothing new appears in out/: neither a replaced file nor a temporary one.
    EXPECT_EQ(work.List("out"), std::vector<std::string>{c.file}) << c.command;
    EXPECT_EQ(work.Read("out/" + c.file), "an earlier archive") << c.command;
    server->Shutdown();
  }
}

TEST(RestoreProcessTest, RefusalsAndPaths) {
  Cluster cluster(false);
  ASSERT_TRUE(cluster.Seed("static.json", R"({"entryPoints":{}})"));
  ASSERT_NO_FATAL_FAILURE(cluster.Start());
  TempDir work;
  // backup.tgz holds a single byte; its extension alone gets it refused.
  ASSERT_TRUE(work.Write("backup.tgz", "x"));
  const ProcessResult backup =
      cluster.Cvxctl(Join({"backup", "--output", "b.tar"}, cluster.Socket()), {.dir = work.path()});
  ASSERT_EQ(backup.status, 0) << backup.err;

  ExpectRun(cluster.Cvxctl(Join({"restore", "--backup", "backup.tgz", "--force"}, cluster.Socket()),
                           {.dir = work.path()}),
            "Running cluster restore...ko\n",
            ErrorLine("restore", "unable to restore backup: expected tar or zip got \"tgz\""),
            "tgz");
  // A file that does not exist is reported by the name as typed.
  ExpectRun(cluster.Cvxctl(Join({"restore", "--backup", "nothing.tar"}, cluster.Socket()),
                           {.dir = work.path()}),
            "Running cluster restore...ko\n",
            ErrorLine("restore",
                      "unable to restore backup: unable to read backup file: open nothing.tar: no "
                      "such file or directory"),
            "missing file");
  // Neither refusal reached the sandbox: no Restore call is logged.
  EXPECT_EQ(Count(cluster.CallLog(), " Restore from "), 0u) << cluster.CallLog();

  // The seeded sandbox holds data, so without --force it refuses; this time the call did reach it,
  // once.
  ExpectRun(cluster.Cvxctl(Join({"restore", "--backup", "b.tar"}, cluster.Socket()),
                           {.dir = work.path()}),
            "Running cluster restore...ko\n",
            ErrorLine("restore",
                      "unable to restore backup: data has been found in the cluster, use the "
                      "--force option to remove it and proceed with the restore"),
            "without force");
  EXPECT_EQ(Count(cluster.CallLog(), " Restore from "), 1u) << cluster.CallLog();

  // "~" is the home directory of the account, whatever HOME says; the path
  // is reported as typed.
  auto home = pathutil::HomeDir();
  ASSERT_TRUE(home);
  std::string below = *home + "/.cvxctl-restore-test-XXXXXX";
  if (::mkdtemp(below.data()) == nullptr) GTEST_SKIP() << "the home directory is not writable";
  // typed is the directory relative to the home behind a tilde, plus /b.tar; it must be accepted
  // for reading and printed back unchanged.
  const std::string typed = "~/" + below.substr(home->size() + 1) + "/b.tar";
  // b.tar is copied below the real home, where the tilde must lead.
  std::filesystem::copy_file(work / "b.tar", below + "/b.tar");
  const ProcessResult tilde = cluster.Cvxctl(
      Join({"restore", "--backup", typed, "--force"}, cluster.Socket()), {.dir = work.path()});
  // The directory is removed right after the run, before its output is checked.
  std::filesystem::remove_all(below);
  ExpectRun(
      tilde,
      "Running cluster restore...ok\n✔ Successfully restored from previous backup " + typed + "\n",
      "", "tilde");
}

// What a backup carries comes back in a fresh cluster: nodes, certificates
// and configurations.
TEST(RestoreProcessTest, ABackupRestoredGivesTheSameStateBack) {
  // A certificate and key generated for the name www, to be added to the source cluster.
  const auto cert = sandbox::testing::ClusterMaterial::Generate("www");
  {
    // The archive type, used both for the backup's --archivetype and for the extension of the file
    // to restore.
    const std::string type = "tar";
    // Two separate sandboxes: from is changed and backed up, and to receives the restore.
    Cluster from(false), to(false);
    ASSERT_TRUE(from.Seed("static.json", R"({"entryPoints":{"web":{"address":":80"}}})"));
    ASSERT_TRUE(from.Seed("dynamic.json", R"({"http":{"routers":{}}})"));
    ASSERT_NO_FATAL_FAILURE(from.Start());
    ASSERT_NO_FATAL_FAILURE(to.Start());
    TempDir work;
    ASSERT_TRUE(work.Write("www.crt", cert.srv_crt));
    ASSERT_TRUE(work.Write("www.key", cert.srv_key));
    // The changes a restore must carry over, a deleted node and an added certificate, then the
    // backup written to work/state; each run must succeed.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"delete", "node", "--id", "proxy-1"},
             {"create", "tls-cert", "--cert", work / "www.crt", "--key", work / "www.key"},
             {"backup", "--archivetype", type, "--output", work / "state"}}) {
      const ProcessResult r = from.Cvxctl(Join(args, from.Socket()));
      ASSERT_EQ(r.status, 0) << type << " " << args[0] << ": " << r.err;
    }
    // The backup's output had no extension, so the file to restore is state.tar, with the type's
    // extension added.
    const ProcessResult restored =
        to.Cvxctl(Join({"restore", "--backup", work / ("state." + type), "--force"}, to.Socket()));
    ExpectRun(restored,
              "Running cluster restore...ok\n✔ Successfully restored from previous backup " +
                  work / ("state." + type) + "\n",
              "", type);

    // Each listing must print the same from both clusters; the node and certificate listings show
    // the changes came across.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"get", "nodes"}, {"get", "tls-certs", "--format", "json"}}) {
      const ProcessResult want = from.Cvxctl(Join(args, from.Socket()));
      EXPECT_EQ(want.status, 0) << want.err;
      EXPECT_EQ(to.Cvxctl(Join(args, to.Socket())).out, want.out) << type << " " << args[1];
    }
    // The data files must match byte for byte, including dynamic.json, with which only the source
    // was seeded.
    for (const char* file : {"static.json", "dynamic.json"}) {
      EXPECT_EQ(to.Data(file), from.Data(file)) << type << " " << file;
    }
  }
}

TEST(RecoverProcessTest, AsksTheClusterAndPrintsNothing) {
  Cluster cluster(false);
  ASSERT_NO_FATAL_FAILURE(cluster.Start());
  // Success prints nothing on either stream, and exactly one Recover call appears in the sandbox's
  // log.
  ExpectRun(cluster.Cvxctl(Join({"recover"}, cluster.Socket())), "", "", "recover");
  EXPECT_EQ(Count(cluster.CallLog(), " Recover from "), 1u) << cluster.CallLog();
}

TEST(SupportDumpProcessTest, WritesTheArchiveWhereTheOutputSays) {
  Cluster cluster;
  ASSERT_NO_FATAL_FAILURE(cluster.Start());
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string file;  // a regex
  };
  // The default name through the TLS profile, an output already ending in .tar.gz kept as it is,
  // and a trailing separator giving a stamped name in a created directory.
  const Case cases[] = {
      {"defaults, over TLS", {"--cluster", "demo"}, "corvanix-support-dump\\.tar\\.gz"},
      {"output ending in .tar.gz", Join({"--output", "case1.tar.gz"}, cluster.Socket()),
       "case1\\.tar\\.gz"},
      {"a directory to create", Join({"--output", "dumps/"}, cluster.Socket()),
       "dumps/" + kStamp + "\\.tar\\.gz"},
  };
  for (const Case& c : cases) {
    TempDir work;
    const ProcessResult got = cluster.Cvxctl(Join({"support-dump"}, c.args), {.dir = work.path()});
    EXPECT_EQ(got.err, "") << c.label;
    EXPECT_EQ(got.status, 0) << c.label;
    std::smatch m;
    const std::regex want(
        "Collecting support information\\.\\.\\.ok\n"
        "Saving archive file\\.\\.\\.ok\n"
        "  > ✔ Successfully generated support file (" +
        c.file + ")\n");
    ASSERT_TRUE(std::regex_match(got.out, m, want)) << c.label << ": " << got.out;
    // The written file must pass gzip -t without output and be readable by its owner only.
    EXPECT_TRUE(IsWholeGzip(work / m[1].str())) << c.label;
    EXPECT_EQ(ModeOf(work / m[1].str()), 0600u) << c.label;
  }
}

// The second dump in the same folder replaces the first one completely,
// even when the first file was longer.
TEST(SupportDumpProcessTest, TwiceInOneFolder) {
  Cluster cluster(false);
  ASSERT_NO_FATAL_FAILURE(cluster.Start());
  TempDir work;
  const auto dump = [&] {
    return cluster.Cvxctl(Join({"support-dump"}, cluster.Socket()), {.dir = work.path()});
  };
  const std::string out =
      "Collecting support information...ok\nSaving archive file...ok\n"
      "  > ✔ Successfully generated support file corvanix-support-dump.tar.gz\n";
  ExpectRun(dump(), out, "", "first");
  const std::string first = work.Read("corvanix-support-dump.tar.gz");
  // The first dump is lengthened by 100000 bytes of x, so a second write that kept the old length
  // would leave trailing bytes and fail the gzip check.
  ASSERT_TRUE(work.Write("corvanix-support-dump.tar.gz", first + std::string(100000, 'x')));
  ExpectRun(dump(), out, "", "second");
  // No temporary file is left beside the replaced dump.
  EXPECT_EQ(work.List(), std::vector<std::string>{"corvanix-support-dump.tar.gz"});
  EXPECT_TRUE(IsWholeGzip(work / "corvanix-support-dump.tar.gz"));
  EXPECT_NE(work.Read("corvanix-support-dump.tar.gz"), first);
}

TEST(SupportProcessTest, ListsAndRemovals) {
  Cluster cluster(false);
  ASSERT_NO_FATAL_FAILURE(cluster.Start());
  const auto run = [&](const std::vector<std::string>& args) {
    return cluster.Cvxctl(Join(Join({"support"}, args), cluster.Socket()));
  };
  // Configs lists both entries with one creation time: the pattern captures it once and refers
  // back to it, and the capture is reused for the JSON listing at the end.
  const ProcessResult configs = run({"configs"});
  ASSERT_EQ(configs.status, 0) << configs.err;
  std::smatch created;
  ASSERT_TRUE(std::regex_match(configs.out, created,
                               std::regex("ID          NAME                    CREATED\n"
                                          "cfg-static  corvanix-static-config  (\\S+Z)\n"
                                          "cfg-bundle  corvanix-bundle         \\1\n")))
      << configs.out;

  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string out, err;
  };
  // The cases run in order against one sandbox: the removal of cfg-static comes before the last
  // listing, which then shows cfg-bundle alone, and the unknown ID removes nothing.
  const Case cases[] = {
      {"services",
       {"services"},
       "ID              NAME                 INSTANCES\n"
       "svc-controller  corvanix-controller  1\n"
       "svc-proxy       corvanix-proxy       2\n"},
      {"services json",
       {"services", "--format", "json"},
       R"([{"id":"svc-controller","name":"corvanix-controller","instances":"1"},)"
       R"({"id":"svc-proxy","name":"corvanix-proxy","instances":"2"}])"
       "\n"},
      {"tasks",
       {"tasks"},
       "ID                 SERVICE              DESIRED STATE  LAST STATE  NODE\n"
       "task-controller-1  corvanix-controller  running        running     controller-1\n"
       "task-proxy-1       corvanix-proxy       running        running     proxy-1\n"
       "task-proxy-2       corvanix-proxy       running        running     proxy-2\n"},
      {"tasks yaml",
       {"tasks", "--format", "yaml"},
       "- id: task-controller-1\n  service: corvanix-controller\n  desired_state: running\n"
       "  last_state: running\n  node: controller-1\n"
       "- id: task-proxy-1\n  service: corvanix-proxy\n  desired_state: running\n"
       "  last_state: running\n  node: proxy-1\n"
       "- id: task-proxy-2\n  service: corvanix-proxy\n  desired_state: running\n"
       "  last_state: running\n  node: proxy-2\n"},
      {"tasks xml",
       {"tasks", "--format", "xml"},
       "",
       ErrorLine("tasks", "unable to write tasks: no renderer found for \"xml\"")},
      {"remove-config of an unknown ID",
       {"remove-config", "--id", "cfg-nope"},
       "",
       ErrorLine("remove-config",
                 "unable to remove config \"cfg-nope\": rpc error: code = NotFound desc = config "
                 "\"cfg-nope\" not found")},
      {"remove-config", {"remove-config", "--id", "cfg-static"}, ""},
      {"configs json after the removal",
       {"configs", "--format", "json"},
       R"([{"id":"cfg-bundle","name":"corvanix-bundle","created":")" + created[1].str() + "\"}]\n"},
  };
  for (const Case& c : cases) ExpectRun(run(c.args), c.out, c.err, c.label);
}

}  // namespace
