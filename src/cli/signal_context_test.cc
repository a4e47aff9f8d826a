#include "cli/signal_context.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace cli {
namespace {

using namespace std::chrono_literals;

// Each case runs in a child process of its own, since the signals are
// blocked for good and the second one ends the process. The child's exit
// status tells how far it got: 2 when the first signal did not cancel the
// context, 3 when the second did not end it.
void FirstCancelsSecondEnds(int first, int second) {
  base::Context ctx = ContextWithSignal(base::Context::Background());
  ::kill(::getpid(), first);
  if (!ctx.WaitFor(20s) || !ctx.Err()->IsCanceled()) std::exit(2);
  ::kill(::getpid(), second);
  // Stuck, as a command reading what never ends would be.
  std::this_thread::sleep_for(20s);
  std::exit(3);
}

TEST(SignalContextDeathTest, TheFirstSignalCancelsTheSecondEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FirstCancelsSecondEnds(SIGINT, SIGINT), ::testing::ExitedWithCode(130), "");
  EXPECT_EXIT(FirstCancelsSecondEnds(SIGTERM, SIGINT), ::testing::ExitedWithCode(130), "");
  EXPECT_EXIT(FirstCancelsSecondEnds(SIGINT, SIGTERM), ::testing::ExitedWithCode(130), "");
}

}  // namespace
}  // namespace cli
