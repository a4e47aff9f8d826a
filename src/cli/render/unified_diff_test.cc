// The unified diff against GNU diff: the same text for changes whose
// alignment is unambiguous, and for generated texts an edit that rebuilds
// both sides and is as short as `diff --minimal` finds.
#include "cli/render/unified_diff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/process.h"
#include "testing/temp_dir.h"

namespace cli::render {
namespace {

// What `diff` prints for the two texts with `options` (a unified format).
std::string GnuDiff(const std::string& before, const std::string& after,
                    const std::string& options = "-u") {
  cvxtest::TempDir dir;
  EXPECT_TRUE(dir.Write("before", before));
  EXPECT_TRUE(dir.Write("after", after));
  const cvxtest::ProcessResult got =
      cvxtest::Shell("diff " + options + " --label before --label after " + (dir / "before") + " " +
                     (dir / "after"));
  EXPECT_TRUE(got.status == 0 || got.status == 1) << got.out;
  return got.out;
}

std::string Numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; i++) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(UnifiedDiffTest, MatchesDiff) {
  const std::string twenty = Numbered(1, 20);
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"equal", twenty, twenty},
      {"both empty", "", ""},
      {"from empty", "", "a\nb\n"},
      {"to empty", "a\nb\n", ""},
      {"first line added", twenty, "line 0\n" + twenty},
      {"last line removed", twenty, Numbered(1, 19)},
      {"one line changed", twenty, Numbered(1, 9) + "line ten\n" + Numbered(11, 20)},
      {"changes six lines apart share a hunk", twenty,
       Numbered(1, 3) + "x\n" + Numbered(5, 10) + "y\n" + Numbered(12, 20)},
      {"changes seven lines apart make two hunks", twenty,
       Numbered(1, 3) + "x\n" + Numbered(5, 11) + "y\n" + Numbered(13, 20)},
      {"a run replaced by a longer one", twenty,
       Numbered(1, 8) + "p\nq\nr\ns\n" + Numbered(11, 20)},
      {"no line feed at the end of the new text", "a\nb\nc\n", "a\nb\nc"},
      {"no line feed at the end of either", "a\nb", "a\nc"},
      {"a router removed and one added",
       "http:\n  routers:\n    api:\n      service: api\n    web:\n      service: web\n"
       "  services:\n    web: {}\n",
       "http:\n  routers:\n    shop:\n      service: shop\n    web:\n      service: web\n"
       "  services:\n    web: {}\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnifiedDiff(c.before, c.after, "before", "after"), GnuDiff(c.before, c.after))
        << c.name;
  }
}

TEST(UnifiedDiffTest, ContextWidth) {
  const std::string before = Numbered(1, 9);
  const std::string one = Numbered(1, 4) + "five\n" + Numbered(6, 9);
  // Two unchanged lines between the changes: one hunk at width 1, three apart two.
  const std::string close = Numbered(1, 2) + "three\n" + Numbered(4, 5) + "six\n" + Numbered(7, 9);
  const std::string apart =
      Numbered(1, 2) + "three\n" + Numbered(4, 6) + "seven\n" + Numbered(8, 9);
  for (const std::string& after : {one, close, apart}) {
    for (int width : {0, 1, 2}) {
      EXPECT_EQ(UnifiedDiff(before, after, "before", "after", width),
                GnuDiff(before, after, "-U " + std::to_string(width)))
          << width << "\n"
          << after;
    }
  }
}

// Texts of a few distinct lines, so that many alignments compete.
std::string Generated(std::uint32_t seed, int lines) {
  std::string text;
  for (int i = 0; i < lines; i++) {
    seed = seed * 1103515245u + 12345u;
    text += std::string(1, char('a' + (seed >> 16) % 4)) + "\n";
  }
  return text;
}

// The lines of a whole-text hunk that make up one side: context and the
// side's own mark.
std::string Side(const std::string& diff, char mark, std::size_t* changed) {
  std::string text;
  std::size_t at = 0;
  while (at < diff.size()) {
    const std::size_t end = diff.find('\n', at);
    const std::string line = diff.substr(at, end - at + 1);
    at = end + 1;
    if (line.starts_with("--- ") || line.starts_with("+++ ") || line.starts_with("@@")) continue;
    if (line[0] == mark) ++*changed;
    if (line[0] == ' ' || line[0] == mark) text += line.substr(1);
  }
  return text;
}

TEST(UnifiedDiffTest, GeneratedTextsGetAShortestEdit) {
  for (std::uint32_t seed = 1; seed <= 40; seed++) {
    const std::string before = Generated(seed, 10 + int(seed % 30));
    const std::string after = Generated(seed * 7919u, 5 + int(seed % 37));
    // With context enough for everything, one hunk holds both texts.
    const std::string whole = UnifiedDiff(before, after, "before", "after", 1000);
    std::size_t removed = 0, added = 0;
    EXPECT_EQ(Side(whole, '-', &removed), before) << seed;
    EXPECT_EQ(Side(whole, '+', &added), after) << seed;
    std::size_t gnu_removed = 0, gnu_added = 0;
    const std::string gnu = GnuDiff(before, after, "--minimal -U 1000");
    Side(gnu, '-', &gnu_removed);
    Side(gnu, '+', &gnu_added);
    EXPECT_EQ(removed + added, gnu_removed + gnu_added) << seed;
  }
}

}  // namespace
}  // namespace cli::render
