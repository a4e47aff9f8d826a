// What a command touches outside itself, handed to every command
// constructor: the input, output and error streams, the terminal printer and
// which streams are terminals, the process environment, the way to reach a
// cluster and the clock.
//
// The entry point builds one Env on the process's own streams, environment
// (ProcessEnvironment), client::Connect and the system clock, and asks the
// system which of its streams are terminals; a test builds one on string
// streams, a fixed environment, a dialer that fails or records, and a fixed
// clock, then runs any command in-process. Commands never reach past their
// Env for these, nor do the layers below them that a command hands them to:
// no standard stream, no getenv, no isatty, no default terminal.
//
// An Env outlives the command tree built from it: commands keep a reference.
// It is not copied (the terminal and streams are shared by reference) and is
// used from the command's thread only.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/getenv.h"
#include "cli/command.h"
#include "cli/terminal.h"
#include "client/client.h"

namespace cmd {

// How a command reaches the cluster; it has client::Connect's shape.
using Dialer = std::function<base::Result<client::Client>(
    const base::Context& ctx, const std::string& cluster, const std::string& socket)>;

// The wall clock of the command: archive names carry its time.
using Clock = std::function<std::chrono::system_clock::time_point()>;

// How long a cluster command may run; for a transfer, how long connecting
// and each pause of the transfer may take.
inline constexpr std::chrono::seconds kCommandTimeout{30};

// The value of `name` in NAME=VALUE entries; nullopt when it is not set. The
// first entry wins when a name appears twice, as for the process's own lookup.
std::optional<std::string> LookupEnv(const std::vector<std::string>& environment,
                                     std::string_view name);

class Env {
 public:
  // `environment` holds NAME=VALUE entries. A null `dial` is
  // client::Connect over this environment, a null `now` the system clock, a null `in` an empty
  // input. The settings loaders are the flags, then the CORVANIX_ variables of `environment`;
  // their warnings go to `err`.
  Env(std::ostream& out, std::ostream& err, cli::Terminal& terminal,
      std::vector<std::string> environment, Dialer dial = nullptr, Clock now = nullptr,
      std::istream* in = nullptr);
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // Standard input: what `apply --file -` reads.
  std::istream& in() const { return *in_; }
  std::ostream& out() const { return out_; }
  std::ostream& err() const { return err_; }
  cli::Terminal& terminal() const { return terminal_; }
  const std::vector<std::string>& environment() const { return environment_; }
  const Dialer& dial() const { return dial_; }
  std::chrono::system_clock::time_point Now() const { return now_(); }
  // Now() as the local time "YYYY-MM-DDTHHMMSS" of the zone the Env's TZ
  // names (unset: the system's zone), the name of an archive written
  // without one.
  std::string LocalStamp() const;
  // The settings loaders every command of the tree keeps.
  const cli::Loaders& loaders() const { return loaders_; }

  // The bound of connecting and of each pause of a transfer (backup,
  // restore, support-dump); kCommandTimeout unless set, as a test does to
  // shorten it.
  std::chrono::nanoseconds transfer_timeout() const { return transfer_timeout_; }
  void SetTransferTimeout(std::chrono::nanoseconds timeout) { transfer_timeout_ = timeout; }
  // Whether transfers draw a progress line on the error stream
  // (cli::ProgressLine); off unless set.
  bool progress() const { return progress_; }
  void SetProgress(bool shown) { progress_ = shown; }
  // Whether standard input is a terminal (an exec credential plugin may then
  // ask the operator); off unless set.
  bool stdin_terminal() const { return stdin_terminal_; }
  void SetStdinTerminal(bool terminal) { stdin_terminal_ = terminal; }

  // LookupEnv over the Env's environment.
  std::optional<std::string> Getenv(std::string_view name) const {
    return LookupEnv(environment_, name);
  }
  // The same lookup, for the layers below the commands (profiles, paths,
  // the Kubernetes client) that take one.
  const base::Getenv& lookup() const { return lookup_; }
  // The lookup, the environment and whether standard input is a terminal,
  // for the layers that start programs for the command (client::Connect).
  // The view's lookup refers to this Env.
  base::EnvView View() const { return {lookup_, environment_, stdin_terminal_}; }

 private:
  std::istream* in_;
  std::ostream& out_;
  std::ostream& err_;
  cli::Terminal& terminal_;
  std::vector<std::string> environment_;
  Dialer dial_;
  Clock now_;
  cli::Loaders loaders_;
  base::Getenv lookup_;
  std::chrono::nanoseconds transfer_timeout_ = kCommandTimeout;
  bool progress_ = false;
  bool stdin_terminal_ = false;
};

// The NAME=VALUE entries of the process's environment, in its order.
std::vector<std::string> ProcessEnvironment();

}  // namespace cmd
