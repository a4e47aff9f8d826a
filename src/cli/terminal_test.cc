/*
 * Exercises Terminal on string streams: without colour for the step and hold behaviour, and with
 * colour for the escape sequences of the three styles.
 */
#include "cli/terminal.h"

#include <sstream>

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(TerminalTest, StepsHoldMessagesUntilTheyEnd) {
  std::ostringstream out, err;
  Terminal t(out, err, false);
  t.Info({"before"});
  t.StartStep("Saving");
  t.Info({"a", "b\nc"});
  t.Error({"warn"});
  // The step line has no line feed yet, and the held "a b\nc" and "warn" have not been printed.
  EXPECT_EQ(out.str(), "before\nSaving...");
  t.StartStep("Next");  // ends the first step as successful
  base::Error e = t.FailStepf("unable to %s", "go");
  EXPECT_EQ(e.message(), "unable to go");
  EXPECT_EQ(out.str(), "before\nSaving...ok\n  > a b\n    c\nNext...ko\n");
  EXPECT_EQ(err.str(), "  > warn\n");
  t.EndStep();  // no open step: nothing
  // With no step open, FailStep writes nothing and gives back the error unchanged.
  base::Error again = t.FailStep(base::Error("x"));
  EXPECT_EQ(again.message(), "x");
  EXPECT_EQ(out.str(), "before\nSaving...ok\n  > a b\n    c\nNext...ko\n");
}

TEST(TerminalTest, Styles) {
  std::ostringstream out, err;
  Terminal plain(out, err, false);
  Terminal color(out, err, true);
  EXPECT_EQ(plain.Failure("x"), "x");
  EXPECT_EQ(color.Failure("x"), "\x1b[31;1mx\x1b[0m");
  EXPECT_EQ(color.Success("ok"), "\x1b[32;1mok\x1b[0m");
  EXPECT_EQ(color.Faint("f"), "\x1b[97;2mf\x1b[0m");
}

}  // namespace
}  // namespace cli
