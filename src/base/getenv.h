// How code below the commands reads environment variables. A command hands
// down its Env's lookup, so that an in-process test sets variables for one
// run without touching the process's own environment; ProcessGetenv is the
// process's environment, for callers that have no Env (the sandbox, tools,
// tests of the lower layers).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The value of the variable `name`; nullopt when it is not set.
using Getenv = std::function<std::optional<std::string>(std::string_view name)>;

// The process's environment (getenv). Thread-safe as long as nobody
// changes the environment meanwhile.
std::optional<std::string> ProcessGetenv(std::string_view name);

}  // namespace base
