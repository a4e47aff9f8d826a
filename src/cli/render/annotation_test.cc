#include "cli/render/annotation.h"

#include <gtest/gtest.h>

namespace cli::render {
namespace {

TEST(FormatNameTest, SplitsWordsWhereTheCaseChanges) {
  struct Case {
    std::string_view name;
    char separator;
    std::string_view want;
  } cases[] = {
      {"NodeID", '_', "NODE_ID"},
      {"TLSCert", '_', "TLS_CERT"},
      {"IsLeader", '_', "IS_LEADER"},
      {"Field2Name", '_', "FIELD2_NAME"},
      {"Foo_Bar", '_', "FOO_BAR"},
      {"ID", '_', "ID"},
      {"NotAfter", ' ', "NOT AFTER"},
      {"DesiredState", ' ', "DESIRED STATE"},
      {"Name", ' ', "NAME"},
      // A lower-case letter before an upper-case one ends a word, and so does
      // the last capital of a run before a lower-case letter: "SANs" splits
      // inside the acronym.
      {"SANs", '_', "SA_NS"},
      {"myHTTPServer", ' ', "MY HTTP SERVER"},
      {"Foo Bar", ' ', "FOO BAR"},
      {"x", ' ', "X"},
      {"", ' ', ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatName(c.name, c.separator), c.want) << c.name;
  }
}

TEST(ParseTagTest, OptionsAreComparedWholeAfterTheFirstComma) {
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
    const Tag tag = ParseTag(c.tag);
    EXPECT_EQ(tag.name, c.name) << c.tag;
    EXPECT_EQ(tag.options.Contains("omitempty"), c.omitempty) << c.tag;
  }
}

}  // namespace
}  // namespace cli::render
