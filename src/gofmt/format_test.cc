#include "gofmt/format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <deque>
#include <limits>

namespace gofmt {
namespace {

// Sprintf results of the reference formatter, with the arguments written
// as TYPE:VALUE (s text, i int, u uint64, f float64, b bool, n nil).
struct GoldenCase {
  const char* format;
  std::vector<std::string> args;
  const char* want;
};

const GoldenCase kGolden[] = {
#include "gofmt/testdata/golden_cases.inc"
};

// Owns the typed values behind the reflected arguments of one case.
class TypedArgs {
 public:
  explicit TypedArgs(const std::vector<std::string>& specs) {
    for (const std::string& spec : specs) values_.push_back(Parse(spec));
  }
  const std::vector<reflect::Value>& values() const { return values_; }

 private:
  reflect::Value Parse(const std::string& spec) {
    std::string v = spec.substr(2);
    switch (spec[0]) {
      case 's': return reflect::ValueOf(texts_.emplace_back(v));
      case 'i': return reflect::ValueOf(ints_.emplace_back(std::stoll(v, nullptr, 0)));
      case 'u': return reflect::ValueOf(uints_.emplace_back(std::stoull(v, nullptr, 0)));
      case 'b': return reflect::ValueOf(bools_.emplace_back(v == "true"));
      case 'f': {
        double d;
        if (v == "NaN") {
          d = std::numeric_limits<double>::quiet_NaN();
        } else if (v == "+Inf" || v == "-Inf") {
          d = v[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        } else {
          std::from_chars(v.data(), v.data() + v.size(), d);
        }
        return reflect::ValueOf(floats_.emplace_back(d));
      }
      default: return {};
    }
  }

  std::vector<reflect::Value> values_;
  std::deque<std::string> texts_;
  std::deque<reflect::Int> ints_;
  std::deque<std::uint64_t> uints_;
  std::deque<double> floats_;
  std::deque<bool> bools_;
};

TEST(FormatTest, MatchesReferenceFormatter) {
  for (const GoldenCase& c : kGolden) {
    TypedArgs args(c.args);
    std::string label = c.format;
    for (const auto& a : c.args) label += " " + a;
    EXPECT_EQ(Format(c.format, args.values()), c.want) << label;
  }
}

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
