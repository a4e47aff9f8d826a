/*
 * Checks SplitTagValue against a table of tags and the name and omitempty flag each should yield.
 */
#include "reflect/tag.h"

#include <gtest/gtest.h>

namespace reflect {
namespace {

TEST(SplitTagValueTest, OptionsAreComparedWholeAfterTheFirstComma) {
  struct Case {
    std::string_view tag;
    std::string_view name;
    bool omitempty;
  } cases[] = {
      {"CN", "CN", false},
      {",omitempty", "", true},
      {"SANs,omitempty", "SANs", true},
      {"a,inline,omitempty", "a", true},
      {"omitempty", "omitempty", false},
      {"a,omitemptyx", "a", false},
      {"a,omit,empty", "a", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    const TagValue tag = SplitTagValue(c.tag);
    EXPECT_EQ(tag.name, c.name) << c.tag;
    // Only whole pieces after the first comma count: "omitemptyx" and "omit,empty" do not, and a
    // bare "omitempty" is the name.
    EXPECT_EQ(tag.options.Contains("omitempty"), c.omitempty) << c.tag;
  }
}

}  // namespace
}  // namespace reflect
