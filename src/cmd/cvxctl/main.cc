// The entry point: the process's own Env, the command tree, and its run.
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>

#include "cli/terminal.h"
#include "cmd/cvxctl/root.h"
#include "cmd/env.h"
#include "tlsutil/openssl_init.h"

int main(int argc, char** argv) {
  tlsutil::InitOpenSSL();
  // Errors are values below this point; what a library still throws (running
  // out of memory, mostly) ends the command with an error line, not an abort.
  try {
    std::vector<std::string> environment = cmd::ProcessEnvironment();
    cli::Terminal terminal(std::cout, std::cerr,
                           cli::Terminal::ColorWanted(cmd::LookupEnv(environment, "TERM"),
                                                      cmd::LookupEnv(environment, "NO_COLOR")));
    const cmd::Env env(std::cout, std::cerr, terminal, std::move(environment), nullptr, nullptr,
                       &std::cin);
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
