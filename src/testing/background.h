// A program running in the background for a test: a server the test talks
// to, or a command it signals while it runs. Standard input is /dev/null and
// the output goes to files, so the test reads it whenever it likes. The
// child inherits this process's environment except the tool's own
// CORVANIX_ variables (as with Run), plus the variables the caller adds.
// The program is killed, if still running, when the object goes. Not
// thread-safe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cvxtest {

// Calls `done` every 10 ms until it returns true or `timeout` has passed;
// whether it returned true.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

class Background {
 public:
  // Starts argv[0] (a path) with `argv`; standard output goes to the file
  // `out`, standard error to the file `err` (to `out` as well when `err` is
  // empty). "NAME=value" in `env` sets NAME for the program, a bare "NAME"
  // removes it.
  // pid() is -1 when the program could not be started.
  Background(std::vector<std::string> argv, const std::string& out, const std::string& err,
             const std::vector<std::string>& env = {});
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  bool Signal(int sig) const;

  // The wait status once the program ended; nullopt when it is still
  // running after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  // Whether the program has ended, without waiting.
  bool Ended() { return Wait(std::chrono::milliseconds(0)).has_value(); }

  // Sends SIGTERM, waits up to `grace` and kills it after that.
  void Stop(std::chrono::milliseconds grace);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace cvxtest
