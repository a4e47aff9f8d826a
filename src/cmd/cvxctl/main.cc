#include <cstdio>
#include <exception>
#include <new>

#include "cmd/cvxctl/root.h"
#include "tlsutil/openssl_init.h"

int main(int argc, char** argv) {
  tlsutil::InitOpenSSL();
  // Errors are values below this point; what a library still throws (running
  // out of memory, mostly) ends the command with an error line, not an abort.
  try {
    return cvxctl::Main(cli::Args(argv, argv + argc));
  } catch (const std::bad_alloc&) {
    std::fputs("cvxctl encountered an error: out of memory\n", stderr);
  } catch (...) {
    // Its text may quote input: not shown.
    std::fputs("cvxctl encountered an error: internal error\n", stderr);
  }
  return 1;
}
