// The entry point: the process's own Env, the command tree, and its run.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>

#include "cli/progress_line.h"
#include "cli/terminal.h"
#include "cmd/cvxctl/root.h"
#include "cmd/env.h"
#include "tlsutil/openssl_init.h"

namespace {

// Caught rather than ignored, so that programs the tool starts get the
// default action back.
void OnFileSizeLimit(int) {}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit then fails with EFBIG, an error like a
  // full disk, instead of killing the process with its temporary file left.
  struct sigaction on_xfsz {};
  on_xfsz.sa_handler = OnFileSizeLimit;
  ::sigemptyset(&on_xfsz.sa_mask);
  ::sigaction(SIGXFSZ, &on_xfsz, nullptr);
  tlsutil::InitOpenSSL();
  // Errors are values below this point; what a library still throws (running
  // out of memory, mostly) ends the command with an error line, not an abort.
  try {
    // The only place that asks the process for its environment and which
    // of its streams are terminals; commands see them through the Env.
    std::vector<std::string> environment = cmd::ProcessEnvironment();
    const auto term = cmd::LookupEnv(environment, "TERM");
    const auto no_color = cmd::LookupEnv(environment, "NO_COLOR");
    cli::Terminal terminal(
        std::cout, std::cerr,
        cli::Terminal::ColorWanted(term, no_color, ::isatty(STDOUT_FILENO) == 1));
    const bool progress = cli::ProgressLine::Wanted(term, no_color, ::isatty(STDERR_FILENO) == 1);
    cmd::Env env(std::cout, std::cerr, terminal, std::move(environment), nullptr, nullptr,
                 &std::cin);
    env.SetProgress(progress);
    env.SetStdinTerminal(::isatty(STDIN_FILENO) == 1);
    const cli::Args args(argv, argv + argc);
    auto root = cvxctl::NewRootCmdFor(env, args);
    return cvxctl::Run(*root, env, args);
  } catch (const std::bad_alloc&) {
    std::fputs("cvxctl encountered an error: out of memory\n", stderr);
  } catch (...) {
    // Its text may quote input: not shown.
    std::fputs("cvxctl encountered an error: internal error\n", stderr);
  }
  return 1;
}
