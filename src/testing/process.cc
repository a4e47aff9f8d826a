/*
 * Runs a program as a child process and collects its output and how it ended. Run prepares argv
 * and the environment before forking, because ExecChild may make only async-signal-safe calls. The
 * child redirects its descriptors and execs. The parent drains both pipes with poll until both
 * reach end of file or the deadline passes, then reaps the child and maps its wait status.
 * BuiltProgram, Cvxctl and Shell build paths or a shell command for Run.
 */
#include "testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace cvxtest {
namespace {

constexpr std::string_view kToolPrefix = "CORVANIX_";

// The part of "NAME=value" (or a bare "NAME") before the "=".
std::string_view NameOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// The child's environment: ours without the tool's variables, then `changes`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with(kToolPrefix)) env.emplace_back(*e);
  }
  for (const std::string& change : changes) {
    const std::string_view name = NameOf(change);
    // Each change removes every entry of its name before adding its "NAME=value", so later changes
    // win. For example, {"A=2", "A"} applied to an inherited "A=1" leaves no A at all.
    std::erase_if(env, [&](const std::string& entry) { return NameOf(entry) == name; });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Closes the descriptor it holds when it goes.
struct Fd {
  int fd = -1;
  // Every early return in Run closes the pipes through these destructors. Close sets the
  // descriptor to -1, so the destructor does not close it a second time.
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void ExecChild(const char* program, char* const* argv, char* const* envp, int out,
                            int err, const std::optional<std::uint64_t>& file_size_limit,
                            const char* dir) {
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The dup2 copies do not keep close-on-exec, so descriptors 0 to 2 survive exec while the
  // originals, opened with O_CLOEXEC, close. Exit status 126 means setup failed before exec.
  if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
      ::dup2(err, STDERR_FILENO) < 0) {
    ::_exit(126);
  }
  if (file_size_limit) {
    const rlimit limit{static_cast<rlim_t>(*file_size_limit),
                       static_cast<rlim_t>(*file_size_limit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    ::signal(SIGXFSZ, SIG_IGN);
  }
  if (*dir != '\0' && ::chdir(dir) != 0) ::_exit(126);
  ::execve(program, argv, envp);
  // This is reached only when execve failed. The reason goes to standard error, which is now the
  // err pipe, and 127 is the status the header promises.
  const char* reason = std::strerror(errno);
  const char prefix[] = "exec failed: ";
  (void)!::write(STDERR_FILENO, prefix, sizeof prefix - 1);
  (void)!::write(STDERR_FILENO, reason, std::strlen(reason));
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(127);
}

}  // namespace

base::Result<ProcessResult> Run(const std::string& program, const std::vector<std::string>& args,
                                const RunOptions& options) {
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = ChildEnvironment(options.env);
  std::vector<char*> argv = Pointers(argv_strings);
  std::vector<char*> envp = Pointers(env_strings);

  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return base::Error::FromErrno("pipe", "", errno);
  Fd out_read{out_pipe[0]}, out_write{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return base::Error::FromErrno("pipe", "", errno);
  Fd err_read{err_pipe[0]}, err_write{err_pipe[1]};

  const pid_t pid = ::fork();
  if (pid < 0) return base::Error::FromErrno("fork", program, errno);
  if (pid == 0) {
    ExecChild(program.c_str(), argv.data(), envp.data(), out_write.fd, err_write.fd,
              options.file_size_limit, options.dir.c_str());
  }
  // The parent must drop its write ends, or its own copies would keep the pipes open and its reads
  // would never see end of file.
  out_write.Close();
  err_write.Close();
  if (options.started) options.started(pid);

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  bool timed_out = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // left is recomputed on each round, so poll never waits past the deadline. duration_cast
    // truncates, so 0.7 ms left becomes 0 and counts as timed out.
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      timed_out = true;  // cannot watch it any longer: stop it the same way
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips an entry with a negative fd, and the loop ends once both entries are
        // negative. A hangup with no data left also lands here, through a read that returns 0.
        fds[i].fd = -1;  // end of output; the Fd closes it
      }
    }
  }
  // The child is killed before the blocking waitpid below, which would otherwise wait for it
  // without end.
  if (timed_out) ::kill(pid, SIGKILL);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::Error::FromErrno("wait", program, errno);
  }
  if (timed_out) {
    return base::Error(program + " did not end within " + std::to_string(options.timeout.count()) +
                       " ms; output so far: " + result.out + result.err);
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

base::Result<std::string> BuiltProgram(std::string_view relative) {
  const char* dir = std::getenv("CVX_BINARY_DIR");
  // When the variable is unset or empty, the compile-time build directory is used. For example,
  // "/b" and "src/x" give "/b/src/x".
  if (dir == nullptr || *dir == '\0') dir = CVX_BUILD_DIR;
  return std::string(dir) + "/" + std::string(relative);
}

base::Result<std::string> Cvxctl() {
  return BuiltProgram("src/cmd/cvxctl/cvxctl");
}

ProcessResult Shell(const std::string& command) {
  // Run uses its default 60-second timeout here. A failed Run, a timeout included, gives status -1
  // with the message in err.
  auto r = Run("/bin/sh", {"-c", command + " 2>&1"});
  if (!r) return {.err = r.error().message()};
  return *r;
}

}  // namespace cvxtest
