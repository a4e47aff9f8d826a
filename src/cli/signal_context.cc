#include "cli/signal_context.h"

#include <pthread.h>
#include <signal.h>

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
    if (sigwait(&set, &sig) == 0) ctx.Cancel();
  }).detach();
  return ctx;
}

}  // namespace cli
