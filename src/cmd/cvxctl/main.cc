// The entry point: the process's own Env, the command tree, and its run.
#include <signal.h>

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
    std::vector<std::string> environment = cmd::ProcessEnvironment();
    cli::Terminal terminal(std::cout, std::cerr,
                           cli::Terminal::ColorWanted(cmd::LookupEnv(environment, "TERM"),
                                                      cmd::LookupEnv(environment, "NO_COLOR")));
    const bool progress = cli::ProgressLine::Wanted(cmd::LookupEnv(environment, "TERM"),
                                                    cmd::LookupEnv(environment, "NO_COLOR"));
    cmd::Env env(std::cout, std::cerr, terminal, std::move(environment), nullptr, nullptr,
                 &std::cin);
    env.SetProgress(progress);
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
