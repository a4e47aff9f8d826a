/*
 * Tests the Writer against golden outputs and several properties. The data-driven test reads
 * testdata/cases under CVX_SOURCE_DIR, or under the current directory when that is unset. Each
 * line of cases names an input, a label and the settings, and the test compares Render's output
 * with name.label.golden. The other tests check that cutting the input into two writes never
 * changes the output, and that a line without tabs releases what was buffered before it. They also
 * check that stream() feeds the writer, and that an output failure is reported once by Flush,
 * after which the writer works again.
 */
#include "tabwriter/tabwriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tabwriter {
namespace {

std::string TestData(const std::string& name) {
  const char* dir = std::getenv("CVX_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/src/tabwriter/testdata/" + name;
}

// If the file cannot be opened, a test failure is recorded and an empty string is returned instead
// of aborting.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Only "0" is taken as a number here. Unknown names fail the test but otherwise add no bit.
unsigned ParseFlags(const std::string& s) {
  if (s == "0") return 0;
  unsigned flags = 0;
  std::stringstream in(s);
  std::string name;
  while (std::getline(in, name, '|')) {
    if (name == "FilterHTML")
      flags |= kFilterHTML;
    else if (name == "StripEscape")
      flags |= kStripEscape;
    else if (name == "AlignRight")
      flags |= kAlignRight;
    else if (name == "DiscardEmptyColumns")
      flags |= kDiscardEmptyColumns;
    else if (name == "TabIndent")
      flags |= kTabIndent;
    else if (name == "Debug")
      flags |= kDebug;
    else
      ADD_FAILURE() << "unknown flag " << name;
  }
  return flags;
}

// Does one Write of the whole input, then Flush. Failures are recorded, and whatever reached the
// stream is still returned.
std::string Render(const std::string& input, Settings settings) {
  std::ostringstream out;
  Writer w(out, settings);
  EXPECT_TRUE(w.Write(input));
  EXPECT_TRUE(w.Flush());
  return out.str();
}

// Every case of testdata/cases against the reference writer's output.
TEST(TabWriterTest, MatchesReferenceOutputs) {
  std::istringstream cases(ReadFile(TestData("cases")));
  std::string line;
  int count = 0;
  while (std::getline(cases, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, label, pad, flags;
    Settings s;
    // The fields are, in order: input name, golden label, minwidth, tabwidth, padding, padchar
    // word and flags.
    fields >> name >> label >> s.minwidth >> s.tabwidth >> s.padding >> pad >> flags;
    s.padchar = pad == "space" ? ' ' : pad == "tab" ? '\t' : pad[0];
    s.flags = ParseFlags(flags);
    SCOPED_TRACE(name + "." + label);
    EXPECT_EQ(Render(ReadFile(TestData(name + ".in")), s),
              ReadFile(TestData(name + "." + label + ".golden")));
    count++;
  }
  // Keeps a cases file that is empty or unreadable from passing without checking anything.
  EXPECT_GT(count, 0);
}

// The writer must not depend on how its input is cut into writes: cells,
// escapes and multi-byte characters may be split anywhere.
TEST(TabWriterTest, OutputDoesNotDependOnWriteBoundaries) {
  // The input holds a two-byte UTF-8 character, an HTML tag, an escaped section containing a tab,
  // and a last line with no line feed, so the cuts land inside each of them.
  const std::string input = "a\xc3\xa9\tb\n<i>x</i>\t\xff\tq\xff\nlast\tcell";
  for (Settings s :
       {HelpSettings(), TableSettings(), Settings{.flags = kFilterHTML | kStripEscape | kDebug}}) {
    std::string whole = Render(input, s);
    // cut runs from 0 to the input size inclusive, so an empty write is tried at both ends.
    for (std::size_t cut = 0; cut <= input.size(); cut++) {
      std::ostringstream out;
      Writer w(out, s);
      ASSERT_TRUE(w.Write(input.substr(0, cut)));
      ASSERT_TRUE(w.Write(input.substr(cut)));
      ASSERT_TRUE(w.Flush());
      EXPECT_EQ(out.str(), whole) << "cut at " << cut;
    }
  }
}

TEST(TabWriterTest, LineWithoutTabsWritesWhatCameBefore) {
  std::ostringstream out;
  Writer w(out, TableSettings());
  ASSERT_TRUE(w.Write("a\tb\n"));
  EXPECT_EQ(out.str(), "");  // column 0 may still widen
  ASSERT_TRUE(w.Write("longer\tc\nplain\n"));
  // Column 0 is 6 + 2 = 8 wide. "plain" has one cell, so when it ends, all three lines are
  // formatted.
  EXPECT_EQ(out.str(), "a       b\nlonger  c\nplain\n");
  ASSERT_TRUE(w.Write("tail"));
  ASSERT_TRUE(w.Flush());
  // "tail" stays buffered until Flush and is written with no line feed.
  EXPECT_EQ(out.str(), "a       b\nlonger  c\nplain\ntail");
}

TEST(TabWriterTest, StreamFeedsTheWriter) {
  std::ostringstream out;
  Writer w(out, HelpSettings());
  w.stream() << "Commands:\t"
             << "apply" << '\t' << "Apply\n\tcluster\tManage clusters\n";
  ASSERT_TRUE(w.Flush());
  // Column 0 is 9 + 4 = 13 wide and column 1 is 7 + 4 = 11 wide. The second line's empty leading
  // cell is padded to 13.
  EXPECT_EQ(out.str(),
            "Commands:    apply      Apply\n"
            "             cluster    Manage clusters\n");
}

TEST(TabWriterTest, OutputFailureIsReported) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  Writer w(out, TableSettings());
  // The line without tabs makes Write flush. Its failed output write reaches failed_ through the
  // stream buffer, and Flush reports it.
  w.stream() << "a\tb\nno tabs\n";
  auto r = w.Flush();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "tabwriter: write error");
  // The failure is reported once; the writer is usable again afterwards.
  out.clear();
  w.stream() << "x\ty\n";
  EXPECT_TRUE(w.Flush());
  // Column 0 is 1 + 2 = 3 wide.
  EXPECT_EQ(out.str(), "x  y\n");
}

}  // namespace
}  // namespace tabwriter
