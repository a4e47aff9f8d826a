// How code below the commands reads environment variables. A command hands
// down its Env's lookup (or an EnvView of it), so that an in-process test sets
// variables for one run without touching the process's own environment;
// nothing below the commands falls back on the process. ProcessGetenv is the
// process's environment, for callers that have no Env (the sandbox, tools,
// tests of the lower layers).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The value of the variable `name`; nullopt when it is not set.
using Getenv = std::function<std::optional<std::string>(std::string_view name)>;

// The process's environment (getenv). Thread-safe as long as nobody
// changes the environment meanwhile.
std::optional<std::string> ProcessGetenv(std::string_view name);

// What a command hands down of its Env to the layers that read variables or
// start programs for it (the API connection, the Kubernetes client and its
// exec credential plugins). A plain value: copies are independent.
struct EnvView {
  // The command's variables.
  Getenv getenv;
  // The same variables as NAME=VALUE entries: what a program started for
  // the command inherits.
  std::vector<std::string> environment;
  // Whether the command's standard input is a terminal.
  bool stdin_terminal = false;
};

}  // namespace base
