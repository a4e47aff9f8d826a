#include "cli/signal_context.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

namespace cli {

base::Context ContextWithSignal(const base::Context& parent) {
  base::Context ctx = parent.WithCancel();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([ctx, set] {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    ctx.Cancel();
    // The command may be stuck where it does not look at its context: a
    // second signal is the operator insisting.
    while (sigwait(&set, &sig) != 0) {
    }
    std::_Exit(kSecondSignalStatus);
  }).detach();
  return ctx;
}

}  // namespace cli
