/*
 * Starts a program with posix_spawn and tracks it until its wait status is collected. status_ is
 * set once, by Wait or Stop, and every later call checks it, so a reaped child is never signalled
 * or waited for again. The destructor kills and reaps a child that was never collected, and
 * WaitUntil is the polling loop that Wait builds on.
 */
#include "testing/background.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string_view>
#include <thread>

extern char** environ;

namespace cvxtest {

// With a zero timeout, `done` is called once. If it is false, the deadline has already passed and
// the result is false, which is how Ended checks without waiting.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Background::Background(std::vector<std::string> argv, const std::string& out,
                       const std::string& err, const std::vector<std::string>& env) {
  // "PATH=/bin" gives "PATH"; a bare "HOME" has no '=', so find gives npos and the whole entry is
  // the name.
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  auto overridden = [&](std::string_view name) {
    for (const auto& e : env) {
      if (name_of(e) == name) return true;
    }
    return false;
  };
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // An inherited variable that `env` names, in either form, is dropped here. Only the
    // "NAME=value" forms are added back below, so a bare name removes the variable.
    if (!entry.starts_with("CORVANIX_") && !overridden(name_of(entry))) envs.emplace_back(entry);
  }
  for (const auto& e : env) {
    if (e.find('=') != std::string::npos) envs.push_back(e);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (err.empty()) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  auto pointers = [](std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
  };
  auto args = pointers(argv);
  auto envp = pointers(envs);
  // An empty argv would leave args[0] null, so it is refused before spawning. args[0] is taken as
  // a path, with no PATH search.
  if (argv.empty() ||
      posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

Background::~Background() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Background::Signal(int sig) const {
  return pid_ > 0 && !status_ && kill(pid_, sig) == 0;
}

std::optional<int> Background::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return status_;
  WaitUntil(
      [&] {
        int status = 0;
        if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
      },
      timeout);
  return status_;
}

void Background::Stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0 || status_) return;
  Signal(SIGTERM);
  if (Wait(grace)) return;
  // The program is still running after the grace period. SIGKILL cannot be caught, so the blocking
  // waitpid below ends.
  kill(pid_, SIGKILL);
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) status_ = status;
}

}  // namespace cvxtest
