// Running a built program of this project as a separate process, for tests
// that check what only a process shows: the exit status, what it prints on
// standard output and standard error, and the files it leaves.
//
// The namespace is cvxtest, since `testing` belongs to GoogleTest.
//
// The child starts with standard input on /dev/null and standard output and
// standard error on pipes, so the tool sees no terminal and prints no
// colours. It inherits this process's environment except the tool's own
// CORVANIX_ variables, so that an operator's settings never leak into a
// test; RunOptions::env then sets or removes variables. Run blocks until
// the child ends or its time is up. Not meant for use from several threads
// at once (it forks).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cvxtest {

struct RunOptions {
  // "NAME=value" sets NAME for the child; a bare "NAME" removes it.
  std::vector<std::string> env;
  // When set, the child's file size limit (RLIMIT_FSIZE) in bytes, with
  // SIGXFSZ ignored: a write past the limit fails with EFBIG. A write
  // failure that even root cannot escape, unlike permission bits.
  std::optional<std::uint64_t> file_size_limit;
  // The child is killed and Run fails when it has not ended by then.
  std::chrono::milliseconds timeout{60'000};
  // The child's working directory; empty keeps this process's.
  std::string dir;
  // Called with the child's process ID once it was started, before Run
  // waits for it: lets another thread signal a child that is still running.
  std::function<void(pid_t)> started;
};

struct ProcessResult {
  int status = -1;  // exit status; -1 when a signal ended the child
  int signal = 0;   // the signal that ended the child, else 0
  std::string out;  // everything written on standard output
  std::string err;  // everything written on standard error
};

// Runs `program` with `args` (without the program itself: the child's
// argument 0 is `program`). Fails when the child cannot be started or
// watched, or when it runs past the timeout; a program that cannot be
// executed ends with status 127 and the reason on `err`.
[[nodiscard]] base::Result<ProcessResult> Run(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const RunOptions& options = {});

// Runs the shell command line `command` (/bin/sh -c) with its standard
// error joined to its standard output in `out`. A command that cannot be run
// at all gives status -1 with the reason in `err`.
ProcessResult Shell(const std::string& command);

// The path of a program in the build tree: `relative` below the directory
// that CTest gives every test in CVX_BINARY_DIR, or, when that is unset or
// empty, below the build directory this library was built in. Whether the
// program exists is not checked (Run reports it).
[[nodiscard]] base::Result<std::string> BuiltProgram(std::string_view relative);

// The built cvxctl.
[[nodiscard]] base::Result<std::string> Cvxctl();

}  // namespace cvxtest
