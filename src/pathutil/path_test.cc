/*
 * Table tests for Clean's resolution of ".", "..", duplicate and trailing separators, and spot
 * checks of Join, Split, Dir, Base and Ext. The cases cover edge inputs: empty paths, paths of
 * separators only, ".." above the root or above the start of a relative path, and names that begin
 * with a dot.
 */
#include "pathutil/path.h"

#include <gtest/gtest.h>

namespace pathutil {
namespace {

TEST(PathTest, CleanResolvesLexically) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {"a//b/./c/", "a/b/c"},
      {"/../a", "/a"},
      {"a/../..", ".."},
      {"../../x/../y", "../../y"},
      {"/a/b/../../..", "/"},
      {"a/b/..", "a"},
      {"./", "."},
      {".config/corvanix", ".config/corvanix"},
  };
  // The input is printed with each failure, because the table gives no case labels.
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.want) << "Clean(\"" << c.in << "\")";
}

TEST(PathTest, JoinSplitDirBaseExt) {
  EXPECT_EQ(Join({"/home/op", ".config/corvanix"}), "/home/op/.config/corvanix");
  EXPECT_EQ(Join({"/home/op", "/x"}), "/home/op/x");
  // An empty first element adds no leading separator.
  EXPECT_EQ(Join({"", "dump.tar.gz"}), "dump.tar.gz");
  EXPECT_EQ(Join({"", ""}), "");

  EXPECT_EQ(Split("out/"), (std::pair<std::string, std::string>{"out/", ""}));
  EXPECT_EQ(Split("a/b.yaml"), (std::pair<std::string, std::string>{"a/", "b.yaml"}));
  EXPECT_EQ(Split("b.yaml"), (std::pair<std::string, std::string>{"", "b.yaml"}));

  EXPECT_EQ(Dir("prod.yaml"), ".");
  EXPECT_EQ(Dir("/etc/x/prod.yaml"), "/etc/x");
  EXPECT_EQ(Dir("/prod.yaml"), "/");

  EXPECT_EQ(Base("a/b/"), "b");
  EXPECT_EQ(Base("///"), "/");
  EXPECT_EQ(Base(""), ".");

  EXPECT_EQ(Ext("a.b.yaml"), ".yaml");
  EXPECT_EQ(Ext("dir.d/notes"), "");
  // A leading dot counts: the whole name is the extension.
  EXPECT_EQ(Ext(".hidden"), ".hidden");
}

}  // namespace
}  // namespace pathutil
