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

}  // namespace
}  // namespace cli::render
