/*
 * Tests the progress text on fixed byte counts and durations, the escapes written to a string
 * stream with the line enabled and disabled, and the rule for whether to show the line.
 */
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "cli/terminal.h"

namespace cli {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ProgressLineTest, Text) {
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Case {
    std::uint64_t done, total;
    ProgressLine::Clock::duration elapsed;
    std::string want;
  };
  // Traced through Text: 64 of 512 MiB in 8 s is 8 MiB/s with 448 MiB left, so 56 s; 100 MiB left
  // at 1 MiB/s is 100 s, printed as 1 min 40 s; done equal to total gives 100% and no time left.
  const Case cases[] = {
      {0, 0, seconds(0), "0 B"},
      {1023, 0, seconds(0), "1023 B"},
      {0, 512 * kMiB, seconds(0), "0 B of 512.0 MiB (0%)"},
      // Too early for a rate.
      {3 * kMiB, 512 * kMiB, milliseconds(100), "3.0 MiB of 512.0 MiB (0%)"},
      {64 * kMiB, 512 * kMiB, seconds(8), "64.0 MiB of 512.0 MiB (12%), 8.0 MiB/s, 56 s left"},
      {kMiB, 101 * kMiB, seconds(1), "1.0 MiB of 101.0 MiB (0%), 1.0 MiB/s, 1 min 40 s left"},
      {kMiB, 4097 * kMiB, seconds(1), "1.0 MiB of 4.0 GiB (0%), 1.0 MiB/s, 1 h 8 min left"},
      // The size unknown: no percentage, no time left.
      {1536, 0, seconds(1), "1.5 KiB, 1.5 KiB/s"},
      {512 * kMiB, 512 * kMiB, seconds(64), "512.0 MiB of 512.0 MiB (100%), 8.0 MiB/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressLine::Text(c.done, c.total, c.elapsed), c.want) << c.want;
  }
}

TEST(ProgressLineTest, DrawnInPlaceAndErased) {
  std::ostringstream err;
  {
    ProgressLine line(err, true);
    // The first Update draws because nothing is shown yet; the destructor at the end of the block
    // adds the final erase.
    line.Update(10, 100);
    // Within the redraw interval: not drawn again.
    line.Update(20, 100);
  }
  EXPECT_EQ(err.str(),
            "\x1b"
            "7 10 B of 100 B (10%)\x1b[K\x1b"
            "8\x1b[K");

  std::ostringstream none;
  {
    // Disabled, Update returns at once, and Clear prints nothing because no line was ever shown.
    ProgressLine off(none, false);
    off.Update(10, 100);
    off.Clear();
  }
  EXPECT_EQ(none.str(), "");
}

TEST(ProgressLineTest, WantedNotWithDumbTerminalOrNoColor) {
  EXPECT_FALSE(ProgressLine::Wanted("dumb", std::nullopt, true));
  EXPECT_FALSE(ProgressLine::Wanted("xterm", "1", true));
}

// The progress line and colours follow the same rule, on the terminal
// answer their caller gives, never on the process's own streams.
TEST(ProgressLineTest, WantedAndColorsFollowTheGivenTerminal) {
  // An empty NO_COLOR counts as unset and an unset TERM does not block the line; each case must
  // give the same answer from both functions.
  struct Case {
    const char* label;
    std::optional<std::string> term, no_color;
    bool terminal, want;
  } cases[] = {
      {"a terminal", "xterm", std::nullopt, true, true},
      {"no terminal", "xterm", std::nullopt, false, false},
      {"TERM unset on a terminal", std::nullopt, std::nullopt, true, true},
      {"an empty NO_COLOR", "xterm", "", true, true},
      {"a dumb terminal", "dumb", std::nullopt, true, false},
      {"NO_COLOR set", "xterm", "1", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressLine::Wanted(c.term, c.no_color, c.terminal), c.want) << c.label;
    EXPECT_EQ(Terminal::ColorWanted(c.term, c.no_color, c.terminal), c.want) << c.label;
  }
}

}  // namespace
}  // namespace cli
