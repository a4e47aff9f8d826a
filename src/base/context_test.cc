/*
 * Tests Context end to end: Background ignores Cancel, cancelling reaches children but not
 * parents, children inherit the tighter deadline, and AfterCancel callbacks run on the cancelling
 * thread. Real threads and short sleeps are used, so time checks are loose upper bounds.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundNeverEnds) {
  Context bg;
  bg.Cancel();
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Deadline());
  EXPECT_FALSE(bg.WaitFor(1ms));
  bool ran = false;
  auto reg = bg.AfterCancel([&] { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(ContextTest, CancelEndsTheContextAndItsChildrenNotItsParent) {
  Context parent = Context::Background().WithCancel();
  Context child = parent.WithCancel();
  Context grandchild = child.WithTimeout(1h);

  child.Cancel();
  EXPECT_FALSE(parent.Err());
  ASSERT_TRUE(child.Err());
  EXPECT_EQ(child.Err()->message(), "context canceled");
  EXPECT_TRUE(child.Err()->IsCanceled());
  // The grandchild's own one-hour timeout does not keep it alive; its parent's cancellation ends
  // it at once.
  ASSERT_TRUE(grandchild.Err());
  EXPECT_TRUE(grandchild.Err()->IsCanceled());

  Context other = parent.WithCancel();
  parent.Cancel();
  EXPECT_TRUE(other.Done());
  // A context derived from an ended one starts ended.
  EXPECT_TRUE(parent.WithCancel().Done());
}

TEST(ContextTest, DeadlineEndsTheContextAndBoundsChildren) {
  Context ctx = Context::Background().WithTimeout(30ms);
  Context later = ctx.WithTimeout(1h);
  // The child's one-hour deadline is clamped to the parent's 30 ms one, so both report the same
  // time point.
  EXPECT_EQ(later.Deadline(), ctx.Deadline());
  EXPECT_FALSE(ctx.Err());

  auto start = Context::Clock::now();
  EXPECT_TRUE(later.WaitFor(10s));
  // The 5 s bound only shows that WaitFor woke at the 30 ms deadline instead of waiting out its
  // full 10 s.
  EXPECT_LT(Context::Clock::now() - start, 5s);
  ASSERT_TRUE(later.Err());
  EXPECT_EQ(later.Err()->message(), "context deadline exceeded");
  EXPECT_TRUE(later.Err()->HasKind(ErrorKind::kDeadline));
  // Cancelling after the deadline keeps the deadline as the reason.
  ctx.Cancel();
  EXPECT_TRUE(ctx.Err()->HasKind(ErrorKind::kDeadline));
}

TEST(ContextTest, CancelFromAnotherThreadWakesWaitersAndRunsCallbacks) {
  Context ctx = Context::Background().WithCancel();
  std::atomic<int> runs{0};
  auto reg = ctx.AfterCancel([&] { ++runs; });
  auto stopped = ctx.AfterCancel([&] { runs += 100; });
  // Stopped before any cancel, this callback never runs, so runs ends at 1 rather than 101.
  stopped.Stop();

  std::thread watcher([&] {
    std::this_thread::sleep_for(20ms);
    ctx.Cancel();
    // The second Cancel must do nothing; running the callback twice would leave runs at 2.
    ctx.Cancel();
  });
  ctx.Wait();
  watcher.join();
  EXPECT_EQ(runs, 1);

  // Registered after the end: runs at once.
  auto late = ctx.AfterCancel([&] { ++runs; });
  EXPECT_EQ(runs, 2);
}

TEST(ContextTest, StopWaitsForARunningCallback) {
  Context ctx = Context::Background().WithCancel();
  std::atomic<bool> entered{false}, finished{false};
  auto reg = ctx.AfterCancel([&] {
    entered = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  std::thread canceller([&] { ctx.Cancel(); });
  while (!entered) std::this_thread::yield();
  reg.Stop();
  EXPECT_TRUE(finished);
  canceller.join();
}

}  // namespace
}  // namespace base
