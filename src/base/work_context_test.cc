/*
 * Checks that CheckWork reports only while a context is installed and ended, and that
 * installations nest and vanish with their scopes.
 */
#include "base/work_context.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// Steps until CheckWork reports, at most `limit`; the count of steps taken.
unsigned StepsUntilError(unsigned limit) {
  for (unsigned i = 1; i <= limit; i++) {
    if (CheckWork()) return i;
  }
  return 0;
}

TEST(WorkContextTest, ChecksTheInstalledContextEveryInterval) {
  // With nothing installed CheckWork returns before counting, so even three intervals of steps
  // report nothing.
  EXPECT_EQ(StepsUntilError(3 * kWorkCheckInterval), 0u);  // none installed
  EXPECT_FALSE(WorkContextErr());

  Context ctx = Context::Background().WithCancel();
  {
    ScopedWorkContext work(ctx);
    EXPECT_EQ(StepsUntilError(3 * kWorkCheckInterval), 0u);  // still running
    ctx.Cancel();
    ASSERT_TRUE(WorkContextErr());
    EXPECT_TRUE(WorkContextErr()->IsCanceled());
    // The step counter is per thread and carries over from earlier calls, so the cancellation must
    // surface within one interval but not at a fixed step.
    const unsigned steps = StepsUntilError(3 * kWorkCheckInterval);
    EXPECT_GT(steps, 0u);
    EXPECT_LE(steps, kWorkCheckInterval);
  }
  // Gone with its scope.
  EXPECT_FALSE(WorkContextErr());
  EXPECT_EQ(StepsUntilError(3 * kWorkCheckInterval), 0u);
}

TEST(WorkContextTest, InstallationsNest) {
  Context outer = Context::Background().WithCancel();
  outer.Cancel();
  ScopedWorkContext a(outer);
  {
    // A background context never ends, so while it is innermost it hides the canceled outer one.
    ScopedWorkContext b(Context::Background());
    EXPECT_FALSE(WorkContextErr());
  }
  ASSERT_TRUE(WorkContextErr());
  EXPECT_EQ(WorkContextErr()->message(), "context canceled");
}

}  // namespace
}  // namespace base
