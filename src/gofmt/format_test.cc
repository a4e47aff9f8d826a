/*
 * Checks the formatter against recorded output of a reference formatter and against hand-written
 * expectations for composite values, values with texts of their own, argument conversion, Print
 * spacing, Errorf wrapping, Quote and FormatFloat. The golden table comes from an included data
 * file whose arguments are short type-tagged specs, which TypedArgs turns into reflected values
 * backed by storage it owns. The record types below are registered with the reflection layer, so
 * their names and fields appear in %T, %+v and %#v output. Each table-driven test computes every
 * result first and then compares each one under its own label.
 */
#include "gofmt/format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <vector>

namespace gofmt {
namespace {

// Sprintf results of the reference formatter, with the arguments written
// as TYPE:VALUE (s text, i int, u uint64, f float64, b bool, n nil).
struct GoldenCase {
  const char* format;
  // Each spec is a type letter, one separator character and the value, e.g. "i:80".
  std::vector<std::string> args;
  const char* want;
};

const GoldenCase kGolden[] = {
#include "gofmt/testdata/golden_cases.inc"
};

// Owns the typed values behind the reflected arguments of one case.
class TypedArgs {
 public:
  // Specs are parsed in order, so values()[n] is the nth argument of the case.
  explicit TypedArgs(const std::vector<std::string>& specs) {
    for (const std::string& spec : specs) values_.push_back(Parse(spec));
  }
  // These Values point into the deques below, so they are valid only while this object lives.
  const std::vector<reflect::Value>& values() const { return values_; }

 private:
  // substr(2) drops the type letter and the separator, and a spec shorter than two characters
  // throws std::out_of_range. stoll and stoull use base 0, so "i:0x10" yields 16 and "i:010"
  // yields 8. Any other letter, such as n for nil, yields an invalid Value, which prints as nil.
  reflect::Value Parse(const std::string& spec) {
    std::string v = spec.substr(2);
    switch (spec[0]) {
      case 's':
        return reflect::ValueOf(texts_.emplace_back(v));
      case 'i':
        return reflect::ValueOf(ints_.emplace_back(std::stoll(v, nullptr, 0)));
      case 'u':
        return reflect::ValueOf(uints_.emplace_back(std::stoull(v, nullptr, 0)));
      case 'b':
        // Any value other than exactly "true" is false.
        return reflect::ValueOf(bools_.emplace_back(v == "true"));
      case 'f': {
        double d;
        // std::from_chars rejects a leading '+', so NaN and both infinities are matched by their
        // spelling before it runs.
        if (v == "NaN") {
          d = std::numeric_limits<double>::quiet_NaN();
        } else if (v == "+Inf" || v == "-Inf") {
          d = v[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        } else {
          std::from_chars(v.data(), v.data() + v.size(), d);
        }
        return reflect::ValueOf(floats_.emplace_back(d));
      }
      default:
        return {};
    }
  }

  // Deques are used instead of vectors because emplace_back on a deque never moves existing
  // elements, so the pointers held by earlier Values stay valid as more are added.
  std::vector<reflect::Value> values_;
  std::deque<std::string> texts_;
  std::deque<reflect::Int> ints_;
  std::deque<std::uint64_t> uints_;
  std::deque<double> floats_;
  std::deque<bool> bools_;
};

// A fresh TypedArgs per case keeps that case's storage alive through its Format call, and the
// label lists the format and the raw specs so a failing case can be found.
TEST(FormatTest, MatchesReferenceFormatter) {
  for (const GoldenCase& c : kGolden) {
    TypedArgs args(c.args);
    std::string label = c.format;
    for (const auto& a : c.args) label += " " + a;
    EXPECT_EQ(Format(c.format, args.values()), c.want) << label;
  }
}

struct Inner {
  std::string Host;
  reflect::Int Port = 0;
};
// Registers the record under the name that %T and %#v print, as in main.Inner{Host:"h", Port:80}.
CVX_REFLECT(Inner, "main.Inner") {
  r.Field("Host", &Inner::Host).Field("Port", &Inner::Port);
}

struct Outer {
  std::string Name;
  std::vector<std::string> Tags;
  std::map<std::string, reflect::Int> Labels;
  Inner In;
  reflect::Ref<Inner> Ref;
  reflect::Any Any;
  reflect::StdDuration D{};
  base::Error Err{""};
  float F32 = 0;
  // Registered with Private below, so record output skips it: the 9 set in the test never appears.
  int hidden = 0;
};
// Field order here is print order. Ref, Any, D and Err cover the reference, dynamic, duration and
// error branches inside one record.
CVX_REFLECT(Outer, "main.Outer") {
  r.Field("Name", &Outer::Name)
      .Field("Tags", &Outer::Tags)
      .Field("Labels", &Outer::Labels)
      .Field("In", &Outer::In)
      .Field("Ref", &Outer::Ref)
      .Field("Any", &Outer::Any)
      .Field("D", &Outer::D)
      .Field("Err", &Outer::Err)
      .Field("F32", &Outer::F32)
      .Private("hidden", &Outer::hidden);
}

// A record with a text of its own (Go's String method).
struct Named {
  reflect::Int N = 0;
};
CVX_REFLECT(Named, "main.Named") {
  // The Stringer ignores its argument and always returns "S!", so the output shows at once whether
  // the text path or field printing ran ("S!" versus "{1}").
  r.Field("N", &Named::N).Stringer([](const Named&) { return std::string("S!"); });
}

struct Empty {};
// There are no fields to register, and the cast silences the unused parameter; %#v still prints
// "main.Empty{}".
CVX_REFLECT(Empty, "main.Empty") {
  (void)r;
}

struct Case {
  const char* label;
  std::string got;
  const char* want;
};

// Every got string is computed while the list is built, before any comparison runs, and the label
// names the failing case.
void ExpectAll(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
}

// Expectations printed by Go's fmt for the same shapes, except where noted.
TEST(SprintfTest, CompositeValues) {
  // Labels is given out of order to show the sorting, and hidden is set to prove that private
  // fields stay out of the output.
  Outer o{.Name = "a",
          .Tags = {"x", "y"},
          .Labels = {{"b", 2}, {"a", 1}},
          .In = {"h", 80},
          .Any = reflect::Any::Of(reflect::Int{7}),
          .D = std::chrono::milliseconds(1500),
          .Err = base::Error("boom"),
          .F32 = 0.1f,
          .hidden = 9};
  auto ref = reflect::Ref<Inner>::Make({"h", 80});
  reflect::Ref<Inner> nil_ref;
  // mixed holds an empty dynamic value, an int and a text, covering the nil branch and both
  // concrete branches under one verb.
  reflect::List mixed = {reflect::Any(), reflect::Any::Of(reflect::Int{1}),
                         reflect::Any::Of(std::string("a"))};
  std::map<std::string, reflect::Int> m = {{"b", 2}, {"a", 1}};
  // The empty inner list prints "[]", and under %#v "[]string{}".
  std::vector<std::vector<std::string>> nested = {{"a"}, {}};
  // One default Ref, which is a nil reference, so each verb reaches FmtPointer inside a list.
  std::vector<reflect::Ref<Inner>> nil_refs(1);
  std::vector<std::uint8_t> bytes = {'h', 'i'};
  std::vector<reflect::Int> ints = {1, -20};
  std::map<std::string, double> floats = {{"a", 1.5}, {"b", -2}};
  // Mimics a decoded document: dynamic values nesting a list and a map, including an empty one
  // that prints as <nil>.
  reflect::Dict doc = {
      {"a", reflect::Any::Of(reflect::List{reflect::Any::Of(reflect::Int{1}),
                                           reflect::Any::Of(std::string("x")), reflect::Any()})},
      {"b", reflect::Any::Of(reflect::Dict{{"c", reflect::Any::Of(true)}})}};
  // The verb reaches every element. Under %d a text field gives a marker while ints print
  // normally, and %s of 80 gives "%!s(int=80)". Map keys take the same flags, so %5d pads "a"
  // inside its marker and %x prints key "a" as "61".
  ExpectAll({
      {"record", Sprintf("%v", o), "{a [x y] map[a:1 b:2] {h 80} <nil> 7 1.5s boom 0.1}"},
      {"record with names", Sprintf("%+v", o),
       "{Name:a Tags:[x y] Labels:map[a:1 b:2] In:{Host:h Port:80} Ref:<nil> Any:7 D:1.5s Err:boom "
       "F32:0.1}"},
      {"verb reaches fields", Sprintf("%d", o.In), "{%!d(string=h) 80}"},
      {"reference", Sprintf("%v|%+v|%s", ref, ref, ref),
       "&{h 80}|&{Host:h Port:80}|&{h %!s(int=80)}"},
      {"nil reference", Sprintf("%v|%s|%d|%+v", nil_ref, nil_ref, nil_ref, nil_ref),
       "<nil>|%!s(*main.Inner=<nil>)|0|<nil>"},
      {"dynamic values", Sprintf("%v|%d|%s", mixed, mixed, mixed),
       "[<nil> 1 a]|[<nil> 1 %!d(string=a)]|[<nil> %!s(int=1) a]"},
      {"map", Sprintf("%v|%5d|%x", m, m, m),
       "map[a:1 b:2]|map[%!d(string=    a):    1 %!d(string=    b):    2]|map[61:1 62:2]"},
      {"nested lists", Sprintf("%v|%#v", nested, nested),
       "[[a] []]|[][]string{[]string{\"a\"}, []string{}}"},
      {"nil references in a list", Sprintf("%v|%d|%s", nil_refs, nil_refs, nil_refs),
       "[<nil>]|[0]|[%!s(*main.Inner=<nil>)]"},
      {"bytes", Sprintf("%s|%v|%x|%q|% x|%d", bytes, bytes, bytes, bytes, bytes, bytes),
       "hi|[104 105]|6869|\"hi\"|68 69|[104 105]"},
      {"flags per element",
       Sprintf("%6.2f|%+v", std::vector<double>{1, 2.5}, std::vector<reflect::Int>{1, -1}),
       "[  1.00   2.50]|[1 -1]"},
      {"texts in a list",
       Sprintf("%x|%q", std::vector<std::string>{"ab", "c"}, std::vector<std::string>{"a\n"}),
       "[6162 63]|[\"a\\n\"]"},
      {"Go syntax", Sprintf("%#v|%#v|%#v|%#v", o.In, o.Tags, m, nil_ref),
       "main.Inner{Host:\"h\", Port:80}|[]string{\"x\", \"y\"}|map[string]int{\"a\":1, "
       "\"b\":2}|(*main.Inner)(nil)"},
      {"Go syntax of dynamic values", Sprintf("%#v|%#v", mixed, ref),
       "[]interface {}{interface {}(nil), 1, \"a\"}|&main.Inner{Host:\"h\", Port:80}"},
      {"types", Sprintf("%T|%T|%T|%T|%T", o.Tags, m, nil_ref, mixed, o.Any),
       "[]string|map[string]int|*main.Inner|[]interface {}|int"},
      {"extra composite arguments", Sprintf("%s", "a", o.Tags, m, o.In, nil_ref),
       "a%!(EXTRA []string=[x y], map[string]int=map[a:1 b:2], main.Inner={h 80}, "
       "*main.Inner=<nil>)"},
      {"flags on elements",
       Sprintf("%5v|%-4s|%x|%q|%08.3f|%+d", ints, ints, ints, ints, floats, ints),
       "[    1   -20]|[%!s(int=1   ) %!s(int=-20 )]|[1 -14]|['\\x01' '\xEF\xBF\xBD']|"
       "map[%!f(string=0000000a):0001.500 %!f(string=0000000b):-002.000]|[+1 -20]"},
      {"empty values",
       Sprintf("%v|%+v|%v|%v|%#v|%#v", std::vector<Inner>{{"a", 1}}, std::vector<Inner>{{"a", 1}},
               std::vector<reflect::Int>{}, std::map<std::string, reflect::Int>{}, Empty{},
               std::map<std::string, reflect::Int>{}),
       "[{a 1}]|[{Host:a Port:1}]|[]|map[]|main.Empty{}|map[string]int{}"},
      {"width inside records",
       Sprintf("%6s|%-6v|%.1s", o.In, o.In, std::vector<std::string>{"abc", "de"}),
       "{     h %!s(int=    80)}|{h      80    }|[a d]"},
      {"decoded documents", Sprintf("%v|%s", doc, reflect::Dict{{"a", reflect::Any::Of(1.5)}}),
       "map[a:[1 x <nil>] b:map[c:true]]|map[a:%!s(float64=1.5)]"},
      // Go prints the address of a reference inside a value; we print what it refers to.
      {"nested reference", Sprintf("%v", std::vector<reflect::Ref<Inner>>{ref}), "[&{h 80}]"},
  });
}

TEST(SprintfTest, ValuesWithTextOfTheirOwn) {
  // 1500 ms is 1500000000 ns, the integer that %d and the %t marker show; text verbs print "1.5s".
  reflect::StdDuration d = std::chrono::milliseconds(1500);
  base::Error e("boom");
  Named n{1};
  auto named_ref = reflect::Ref<Named>::Make({1});
  reflect::Ref<Named> nil_named;
  // %x applies to the text, so "1.5s" becomes "312e3573". reflect::Duration has no text and prints
  // its number 5, and %d of Named prints "{1}" because %d is not a text verb.
  ExpectAll({
      {"duration", Sprintf("%v|%d|%s|%q|%x|%t|%T|%8v|%-8v|", d, d, d, d, d, d, d, d, d),
       "1.5s|1500000000|1.5s|\"1.5s\"|312e3573|%!t(time.Duration=1500000000)|time.Duration|    "
       "1.5s|1.5s    |"},
      {"durations in a list",
       Sprintf("%v",
               std::vector<reflect::StdDuration>{std::chrono::seconds(1), std::chrono::minutes(2)}),
       "[1s 2m0s]"},
      {"proxy duration has no text", Sprintf("%v|%T", reflect::Duration{5}, reflect::Duration{5}),
       "5|types.Duration"},
      {"error", Sprintf("%v|%s|%q|%x|%10v|", e, e, e, e, e),
       "boom|boom|\"boom\"|626f6f6d|      boom|"},
      {"errors in a list",
       Sprintf("%s|%v", base::Error(""), reflect::List{reflect::Any::Of(e), reflect::Any()}),
       "|[boom <nil>]"},
      {"stringer", Sprintf("%v|%d|%v|%v|%s", n, n, std::vector<Named>{{1}, {2}}, named_ref, n),
       "S!|{1}|[S! S!]|S!|S!"},
      {"nil stringer reference", Sprintf("%v|%s", nil_named, nil_named), "<nil>|<nil>"},
      {"wrong verb with flags", Sprintf("%5t|%-5d|%05x", "ab", "ab", true),
       "%!t(string=   ab)|%!d(string=ab   )|%!x(bool=0true)"},
      // Go names the error's concrete type and prints its insides.
      {"error under a wrong verb", Sprintf("%d|%T", e, e), "%!d(error=boom)|error"},
      // Go's Sprintf rejects %w; it prints like %v here.
      {"%w outside Errorf", Sprintf("%w", e), "boom"},
  });
}

TEST(SprintfTest, ArgumentTypes) {
  reflect::Any any_text = reflect::Any::Of(std::string("t"));
  reflect::Any nil_any;
  std::string_view view = "v";
  const char* null_text = nullptr;
  // 3 goes through Arg(int) and is named int, while short and unsigned reflect to int16 and
  // uint32. A char becomes an int32 rune, so %v of 'z' prints 122. A null C string and an empty
  // dynamic value both arrive as nil: %v gives "<nil>" and %s gives "%!s(<nil>)".
  ExpectAll({
      {"C++ int is Go's int", Sprintf("%T %T %T", 3, short{3}, 3u), "int int16 uint32"},
      {"C++ char is a rune", Sprintf("%c|%q|%v|%T", 'x', 'y', 'z', 'c'), "x|'y'|122|int32"},
      {"texts of every kind",
       Sprintf("%T %T %T %v%v", "c", view, std::string("s"), view, std::string("s")),
       "string string string vs"},
      {"dynamic value at top level", Sprintf("%v %T %s", any_text, any_text, nil_any),
       "t string %!s(<nil>)"},
      {"null C string is nil", Sprintf("%v", null_text), "<nil>"},
      {"small kinds",
       Sprintf("%v %d %c|%q|%U", std::uint8_t{200}, std::int8_t{-5}, std::uint8_t{65},
               std::int32_t{0x1F600}, std::int64_t{0x1F600}),
       "200 -5 A|'\xF0\x9F\x98\x80'|U+1F600"},
      {"float32 keeps its own shortest digits",
       Sprintf("%v|%v|%.10f|%v", 0.1f, 16777216.0f, 0.1f, 1e-7f),
       "0.1|1.6777216e+07|0.1000000015|1e-07"},
  });
}

TEST(PrintTest, SpacesBetweenOperands) {
  std::string a = "a", b = "b", c = "c";
  reflect::Int one = 1, two = 2;
  double half = 3.5;
  bool yes = true;
  std::vector<reflect::Value> mixed = {
      reflect::ValueOf(a), reflect::ValueOf(one), reflect::ValueOf(two),
      reflect::ValueOf(b), reflect::ValueOf(c),   reflect::ValueOf(half),
      reflect::Value{},    reflect::ValueOf(yes), reflect::Value{}};
  // Print puts a space between two operands only when neither is a text: a,1 and 2,b join
  // directly, while 1,2 and 3.5,nil get a space, so nil counts as a non-text.
  EXPECT_EQ(Print(mixed), "a1 2bc3.5 <nil> true <nil>");
  EXPECT_EQ(Print({}), "");
  std::vector<reflect::Value> line = {reflect::ValueOf(a), reflect::ValueOf(one),
                                      reflect::ValueOf(two), reflect::ValueOf(b), reflect::Value{}};
  // Println spaces every pair and ends with a newline, so an empty list gives just "\n".
  EXPECT_EQ(Println(line), "a 1 2 b <nil>\n");
  EXPECT_EQ(Println({}), "\n");
  // A dynamic value counts as what it holds.
  reflect::Any held = reflect::Any::Of(std::string("x"));
  std::vector<reflect::Value> dyn = {reflect::ValueOf(held), reflect::ValueOf(one),
                                     reflect::ValueOf(held)};
  // The dynamic value is unwrapped first and counts as a text, so no space is added next to 1.
  EXPECT_EQ(Print(dyn), "x1x");
  EXPECT_EQ(ValueText(reflect::ValueOf(held)), "x");
  EXPECT_EQ(ValueText(reflect::Value{}), "<nil>");
}

TEST(ErrorfTest, WrapsTheFirstErrorArgument) {
  base::Error cause = base::Error::Coded("boom", base::ErrorKind::kErrno, 2);
  // %q quotes the path and %w prints the cause's message; the cause is kept, so Is finds the coded
  // kind through the chain.
  base::Error e = Errorf("unable to find config %q: %w", "/x", cause);
  EXPECT_EQ(e.message(), "unable to find config \"/x\": boom");
  ASSERT_TRUE(e.cause().has_value());
  EXPECT_TRUE(e.Is(base::ErrorKind::kErrno, 2));

  base::Error second("second");
  // With explicit indices the first %w in the format takes argument 2, so "second" becomes the
  // cause even though cause is listed first.
  base::Error both = Errorf("%[2]w then %[1]w", cause, second);
  EXPECT_EQ(both.message(), "second then boom");
  EXPECT_EQ(both.cause()->message(), "second");

  reflect::Any held = reflect::Any::Of(cause);
  // A dynamic value holding an error still counts as an error for wrapping.
  EXPECT_TRUE(Errorf("%w", held).Is(base::ErrorKind::kErrno, 2));

  // %w of a text prints a marker and is skipped for wrapping; %v of the error prints it but does
  // not wrap, so there is no cause.
  base::Error not_wrapped = Errorf("x %w|%v", "s", cause);
  EXPECT_EQ(not_wrapped.message(), "x %!w(string=s)|boom");
  EXPECT_FALSE(not_wrapped.cause().has_value());
  EXPECT_EQ(Errorf("%w", nullptr).message(), "%!w(<nil>)");
}

TEST(QuoteTest, EscapesLikeStrconv) {
  ExpectAll({
      {"plain", Quote("abc"), "\"abc\""},
      {"empty", Quote(""), "\"\""},
      {"controls", Quote(std::string("\0\x1b\x7f", 3)), "\"\\x00\\x1b\\x7f\""},
      {"invalid bytes", Quote("\xff\xc3"), "\"\\xff\\xc3\""},
      {"printable and not", Quote("\xc3\xa9\xe2\x80\x8b\xf0\x9f\x98\x80"),
       "\"\xc3\xa9\\u200b\xf0\x9f\x98\x80\""},
      {"unassigned plane", Quote("\xf3\xa0\x80\x81"), "\"\\U000e0001\""},
  });
}

// strconv.FormatFloat results from Go.
TEST(FormatFloatTest, MatchesStrconv) {
  // bits 32 formats the value as float32, so 0.1 with 20 digits shows the float32 error
  // "0.10000000149011611938".
  struct {
    double f;
    char fmt;
    int prec;
    int bits;
    const char* want;
  } cases[] = {
      {1.5, 'f', -1, 64, "1.5"},
      {1.234e-06, 'f', -1, 64, "0.000001234"},
      {1e+21, 'f', -1, 64, "1000000000000000000000"},
      {1.23456789e+08, 'e', -1, 64, "1.23456789e+08"},
      {0.1, 'g', -1, 32, "0.1"},
      {0.1, 'f', 20, 32, "0.10000000149011611938"},
      {1.0 / 3, 'g', 5, 64, "0.33333"},
      {1.0 / 3, 'G', -1, 32, "0.33333334"},
      {2.5, 'E', 3, 64, "2.500E+00"},
      {-0.0, 'g', -1, 64, "-0"},
      {100, 'g', -1, 64, "100"},
      {1e+100, 'f', 0, 64,
       "1000000000000000015902891109759918046836080856394528138978132755774783877217038106081346998"
       "5856815104"},
      {123.456, 'f', 1, 64, "123.5"},
      {5e-324, 'e', 3, 64, "4.941e-324"},
      {3.4028234663852886e+38, 'g', -1, 32, "3.4028235e+38"},
      {1.5, 'q', -1, 64, "%q"},
      {1.5, 'b', -1, 32, "12582912p-23"},
      {-0.75, 'x', 3, 64, "-0x1.800p-01"},
      {1e+23, 'g', -1, 64, "1e+23"},
      {0.3, 'e', 25, 64, "2.9999999999999998889776975e-01"},
      {9.5, 'f', 0, 64, "10"},
      {0.000123456, 'G', 2, 64, "0.00012"},
      {std::numeric_limits<double>::quiet_NaN(), 'f', 2, 64, "NaN"},
      {-HUGE_VAL, 'g', -1, 32, "-Inf"},
  };
  // Cases cover shortest digits (prec -1) for both sizes, rounding at a fixed precision such as
  // 9.5 to "10" and 123.456 to "123.5", long exact expansions such as 1e+100, the smallest
  // denormal, NaN and infinities, and an unknown format letter, which yields "%" and the letter.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.f, c.fmt, c.prec, c.bits), c.want)
        << c.f << " " << c.fmt << " " << c.prec;
  }
}

}  // namespace
}  // namespace gofmt
