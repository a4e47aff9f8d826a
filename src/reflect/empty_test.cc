/*
 * Checks OmitEmpty, IsZero and Truth against one value of each kind. demo.Point serves as a
 * registered record holding a private field, and Callback as a function kind built by hand. Each
 * row gives the expected answer of all three rules, so a row whose answers differ shows where the
 * rules part.
 */
#include "reflect/empty.h"

#include <gtest/gtest.h>

namespace demo {

// hidden is registered with Private, so the "record with a private field set" row shows that
// IsZero looks at private fields too.
struct Point {
  reflect::Int X = 0;
  std::string Label;
  int hidden = 0;
};
CVX_REFLECT(Point, "demo.Point") {
  r.Field("X", &Point::X);
  r.Field("Label", &Point::Label);
  r.Private("hidden", &Point::hidden);
}

}  // namespace demo

namespace reflect {
namespace {

// A function-kind value: present or absent.
struct Callback {
  bool present = false;
};
// Built once, on the first call. Only kind and is_nil are set, which is all the three rules read
// from a function value.
const Type* CallbackType() {
  static const Type* type = [] {
    auto* t = new Type{.kind = Kind::kFunc, .name = "func"};
    t->is_nil = [](const void* p) { return !static_cast<const Callback*>(p)->present; };
    return t;
  }();
  return type;
}

TEST(EmptyTest, EachRuleJudgesEveryKind) {
  // These are named locals because each Value in the table refers to a variable's storage, which
  // must outlive the loop below.
  bool no = false, yes = true;
  Int int_zero = 0, int_neg = -3;
  std::uint8_t byte_zero = 0, byte_one = 1;
  double float_zero = 0, float_half = 0.5;
  float float32_tiny = 1e-30f;
  std::string text_empty, text_space = " ";
  std::vector<std::string> list_empty, list_one{""};
  std::map<std::string, Int> map_empty, map_one{{"", 0}};
  Ref<demo::Point> ref_absent, ref_zero = Ref<demo::Point>::Make({});
  demo::Point point_zero, point_x{.X = 1}, point_label{.Label = "a"}, point_hidden{.hidden = 1};
  // any_zero shows the split on dynamic values: OmitEmpty keeps it, IsZero does not count it as
  // zero, and Truth gives false because it judges the held 0.
  Any any_absent, any_zero = Any::Of(Int{0}), any_one = Any::Of(Int{1});
  // any_any_absent holds an absent Any. OmitEmpty and IsZero see an outer value that is present,
  // while Truth unwraps both layers to an invalid value and gives false.
  Any any_point = Any::Of(demo::Point{}), any_any_absent{ValueOf(any_absent)};
  Duration duration_zero, duration_one{1};
  Callback callback_absent, callback_present{true};

  struct Case {
    const char* label;
    Value value;
    bool omit_empty;
    bool is_zero;
    bool truth;
  } cases[] = {
      {"false", ValueOf(no), true, true, false},
      {"true", ValueOf(yes), false, false, true},
      {"int 0", ValueOf(int_zero), true, true, false},
      {"int -3", ValueOf(int_neg), false, false, true},
      {"uint8 0", ValueOf(byte_zero), true, true, false},
      {"uint8 1", ValueOf(byte_one), false, false, true},
      {"float64 0", ValueOf(float_zero), true, true, false},
      {"float64 0.5", ValueOf(float_half), false, false, true},
      {"float32 1e-30", ValueOf(float32_tiny), false, false, true},
      {"duration 0", ValueOf(duration_zero), true, true, false},
      {"duration 1ns", ValueOf(duration_one), false, false, true},
      {"empty text", ValueOf(text_empty), true, true, false},
      {"space", ValueOf(text_space), false, false, true},
      {"empty list", ValueOf(list_empty), true, true, false},
      {"list of one empty text", ValueOf(list_one), false, false, true},
      {"empty map", ValueOf(map_empty), true, true, false},
      {"map of one zero", ValueOf(map_one), false, false, true},
      {"absent reference", ValueOf(ref_absent), true, true, false},
      {"reference to a zero record", ValueOf(ref_zero), false, false, true},
      {"zero record", ValueOf(point_zero), false, true, true},
      {"record with a number", ValueOf(point_x), false, false, true},
      {"record with a text", ValueOf(point_label), false, false, true},
      {"record with a private field set", ValueOf(point_hidden), false, false, true},
      {"absent dynamic value", ValueOf(any_absent), true, true, false},
      {"dynamic 0", ValueOf(any_zero), false, false, false},
      {"dynamic 1", ValueOf(any_one), false, false, true},
      {"dynamic zero record", ValueOf(any_point), false, false, true},
      {"dynamic holding an absent one", ValueOf(any_any_absent), false, false, false},
      {"absent function", Value{CallbackType(), &callback_absent}, false, false, false},
      {"present function", Value{CallbackType(), &callback_present}, false, false, true},
      {"invalid", Value{}, true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OmitEmpty(c.value), c.omit_empty) << c.label;
    EXPECT_EQ(IsZero(c.value), c.is_zero) << c.label;
    EXPECT_EQ(Truth(c.value), c.truth) << c.label;
  }
}

}  // namespace
}  // namespace reflect
