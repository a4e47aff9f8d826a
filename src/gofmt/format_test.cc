#include "gofmt/format.h"

#include <gtest/gtest.h>

namespace gofmt {
namespace {

TEST(SprintfTest, CommonVerbs) {
  EXPECT_EQ(Sprintf("%s=%d %t %q", "a", 3, true, "x\ny"), "a=3 true \"x\\ny\"");
  EXPECT_EQ(Sprintf("%v|%v", nullptr, std::string("t")), "<nil>|t");
  EXPECT_EQ(Sprintf("%s", nullptr), "%!s(<nil>)");
  EXPECT_EQ(Sprintf("%d", "hi"), "%!d(string=hi)");
  EXPECT_EQ(Sprintf("%s %s", "a"), "a %!s(MISSING)");
  EXPECT_EQ(Sprintf("%s", "a", "x", 3), "a%!(EXTRA string=x, int=3)");
}

TEST(ErrorfTest, WrapsTheErrorArgument) {
  base::Error cause("boom");
  base::Error e = Errorf("unable to find config %q: %w", "/x", cause);
  EXPECT_EQ(e.message(), "unable to find config \"/x\": boom");
  ASSERT_TRUE(e.cause().has_value());
  EXPECT_EQ(e.cause()->message(), "boom");
  EXPECT_FALSE(Errorf("plain %v", cause).cause().has_value());
}

}  // namespace
}  // namespace gofmt
